// SPDX-License-Identifier: MIT
// meshlark-thumbnailer in the sandbox GNOME runs thumbnailers in: bubblewrap
// with every namespace unshared, an empty environment, /usr and the library
// folders read-only, no device nodes, the input bound where GNOME binds it
// and one writable folder for the output.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/thumbnailer/png_picture.h"

namespace {

namespace fs = std::filesystem;

const char bwrap[] = "/usr/bin/bwrap";

// The sandbox's arguments up to the program: the library folders as the
// system has them (links on a merged /usr, read-only folders otherwise),
// and /proc unless proc is false.
std::vector<std::string> sandbox(bool proc = true) {
  std::vector<std::string> args = {bwrap,
                                   "--unshare-all",
                                   "--clearenv",
                                   "--die-with-parent",
                                   "--ro-bind",
                                   "/usr",
                                   "/usr",
                                   "--ro-bind-try",
                                   "/etc/ld.so.cache",
                                   "/etc/ld.so.cache",
                                   "--chdir",
                                   "/"};
  if (proc)
    args.insert(args.end(), {"--proc", "/proc"});
  for (const char *dir :
       {"/lib", "/lib64", "/lib32", "/libx32", "/bin", "/sbin"}) {
    std::error_code error;
    const fs::file_status st = fs::symlink_status(dir, error);
    if (fs::is_symlink(st)) {
      args.insert(args.end(),
                  {"--symlink", fs::read_symlink(dir).string(), dir});
    } else if (fs::is_directory(st)) {
      args.insert(args.end(), {"--ro-bind", dir, dir});
    }
  }
  return args;
}

// Why no sandbox can be made here, or empty when one can.
std::string no_sandbox() {
  struct stat st;
  if (stat(bwrap, &st) != 0)
    return "bubblewrap is not installed";
  std::vector<std::string> args = sandbox();
  args.push_back("/usr/bin/true");
  const child_result r = run_child(args, 30);
  if (!r.exited || r.status != 0)
    return "bubblewrap cannot make a namespace here: " + r.err;
  return "";
}

TEST(Sandbox, ThumbnailsOfTheSampleModelsAsGnomeMakesThem) {
  const std::string why = no_sandbox();
  if (!why.empty())
    GTEST_SKIP() << why;
  std::string dir =
      (fs::temp_directory_path() / "meshlark-sandbox-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  for (const auto &entry : fs::directory_iterator(MESHLARK_MODELS)) {
    const std::string ext = entry.path().extension().string();
    // The point cloud draws too few pixels, and the hills in their own
    // colours; the thumbnailer's tests look at both.
    if ((ext != ".obj" && ext != ".stl" && ext != ".ply") ||
        entry.path().filename() == "cloud.ply" ||
        entry.path().filename() == "hills.ply")
      continue;
    const std::string name = entry.path().stem().string();
    std::vector<std::string> args = sandbox();
    const std::string input = "/tmp/gnome-desktop-file-to-thumbnail" + ext;
    args.insert(args.end(),
                {"--ro-bind", entry.path().string(), input, "--ro-bind",
                 MESHLARK_THUMBNAILER, MESHLARK_THUMBNAILER, "--bind", dir,
                 "/tmp/out", MESHLARK_THUMBNAILER, "-s", "128", input,
                 "/tmp/out/" + name + ".png"});
    const child_result r = run_child(args, 60);
    ASSERT_TRUE(r.exited && r.status == 0) << name << ": " << r.err;
    EXPECT_EQ(r.err, "") << name;

    const png_picture p = read_png(dir + "/" + name + ".png");
    ASSERT_EQ(p.width, 128) << name;
    ASSERT_EQ(p.height, 128) << name;
    EXPECT_EQ(p.at(0, 0)[3], 0) << name << ": the background is transparent";
    EXPECT_EQ(p.at(127, 127)[3], 0) << name;
    const covered c = coverage(p);
    EXPECT_GT(c.count, 128 * 128 / 8) << name << ": the model is drawn";
    int cyan = 0;
    for (size_t i = 0; i < p.rgba.size(); i += 4)
      cyan += p.rgba[i + 3] == 255 && p.rgba[i + 1] > p.rgba[i] + 64 &&
              p.rgba[i + 2] > p.rgba[i] + 64;
    EXPECT_GT(cyan, c.count / 2) << name << ": lit in the viewer's colour";
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

// Where only the sandbox can make them without harm: a full disk (a tmpfs
// of one page) and the devices of a /dev of its own. A picture that does not
// fit leaves the older file as it was and makes no new one; /dev/full says
// why; /dev/null takes the picture and stays a device.
TEST(Sandbox, AFullDiskAndDevicesAreToldAsTheyAre) {
  const std::string why = no_sandbox();
  if (!why.empty())
    GTEST_SKIP() << why;
  const std::string model = std::string(MESHLARK_MODELS) + "/torus.obj";
  std::vector<std::string> args = sandbox();
  args.insert(
      args.end(),
      {"--dev", "/dev", "--size", "4096", "--tmpfs", "/full", "--ro-bind",
       model, "/in.obj", "--ro-bind", MESHLARK_THUMBNAILER, "/thumbnailer",
       "/bin/sh", "-c",
       "printf 'an older picture' >/full/old.png\n"
       "for out in /full/old.png /full/new.png /dev/full /dev/null; do\n"
       "  /thumbnailer /in.obj \"$out\" 2>&1\n"
       "  echo \"status $?\"\n"
       "done\n"
       "cat /full/old.png; echo; ls /full\n"
       "test -c /dev/null && echo 'a device'\n"});
  const child_result r = run_child(args, 60);
  ASSERT_TRUE(r.exited && r.status == 0) << r.err;
  EXPECT_EQ(r.out,
            "meshlark-thumbnailer: /full/old.png: No space left on device\n"
            "status 1\n"
            "meshlark-thumbnailer: /full/new.png: No space left on device\n"
            "status 1\n"
            "meshlark-thumbnailer: /dev/full: No space left on device\n"
            "status 1\n"
            "status 0\n"
            "an older picture\n"
            "old.png\n"
            "a device\n");
}

// Gzip text of count times bytes newlines: one member, repeated.
std::string newlines_gzipped(size_t bytes, int count) {
  const std::string text(bytes, '\n');
  std::string member(compressBound(uLong(bytes)) + 64, '\0');
  z_stream z = {};
  deflateInit2(&z, 9, Z_DEFLATED, 16 + 15, 9, Z_DEFAULT_STRATEGY);
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
  z.avail_in = uInt(bytes);
  z.next_out = reinterpret_cast<Bytef *>(&member[0]);
  z.avail_out = uInt(member.size());
  deflate(&z, Z_FINISH);
  member.resize(member.size() - z.avail_out);
  deflateEnd(&z);
  std::string all;
  for (int i = 0; i < count; ++i)
    all += member;
  return all;
}

// Where /proc cannot be read (a sandbox without it), the copy of
// decompressed text still keeps within the limits, taken whole: 256 MB of
// newlines under a data limit of 32 MB or an address-space limit of 200 MB
// end in "out of memory" before they are all copied.
TEST(Sandbox, WithoutProcTheCopyKeepsWithinTheLimits) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer maps its shadow memory against either limit before the
  // program starts.
  GTEST_SKIP() << "the sanitizer's shadow memory needs the room";
#endif
  const std::string why = no_sandbox();
  if (!why.empty())
    GTEST_SKIP() << why;
  std::string dir =
      (fs::temp_directory_path() / "meshlark-noproc-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string model = dir + "/newlines.obj.gz";
  {
    std::ofstream out(model, std::ios::binary);
    out << newlines_gzipped(size_t(16) << 20, 16);
  }
  for (const char *limit : {"-d 32768", "-v 204800"}) {
    SCOPED_TRACE(limit);
    std::vector<std::string> args = {
        "/bin/sh", "-c", std::string("ulimit ") + limit + " && exec \"$@\"",
        "sh"};
    for (const std::string &word : sandbox(false))
      args.push_back(word);
    const std::string input = "/tmp/newlines.obj.gz";
    args.insert(args.end(),
                {"--ro-bind", model, input, "--ro-bind", MESHLARK_THUMBNAILER,
                 MESHLARK_THUMBNAILER, "--tmpfs", "/tmp/out",
                 MESHLARK_THUMBNAILER, input, "/tmp/out/picture.png"});
    const child_result r = run_child(args, 60);
    EXPECT_TRUE(r.exited && r.status == 1) << r.err;
    EXPECT_EQ(r.err, "meshlark-thumbnailer: " + input + ": out of memory\n");
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

}  // namespace
