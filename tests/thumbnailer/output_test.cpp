// SPDX-License-Identifier: MIT
// Where the picture goes: into the file the output names (the one a client
// holds open), whole or not at all, with a new file's mode, into a named
// pipe, after a relative name, and never a second file beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/png_file.h"
#include "tests/support/child.h"
#include "tests/thumbnailer/png_picture.h"
#include "tests/thumbnailer/thumbnailer_fixture.h"

namespace {

namespace fs = std::filesystem;

const std::string torus = std::string(MESHLARK_MODELS) + "/torus.obj";

// The length of the PNG stream at the start of bytes, from its signature to
// the end of its IEND chunk; 0 when bytes hold no whole PNG.
size_t png_length(const std::string &bytes) {
  static const char signature[] = "\x89PNG\r\n\x1a\n";
  if (bytes.compare(0, 8, signature, 8) != 0)
    return 0;
  size_t at = 8;
  while (at + 12 <= bytes.size()) {
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data() + at);
    const size_t length = size_t(p[0]) << 24 | size_t(p[1]) << 16 |
                          size_t(p[2]) << 8 | size_t(p[3]);
    const bool last = std::memcmp(p + 4, "IEND", 4) == 0;
    at += 12 + length;
    if (last)
      return at <= bytes.size() ? at : 0;
  }
  return 0;
}

// Everything the descriptor reads until its end (or, for a pipe, until
// nothing more is there).
std::string read_all(int fd) {
  std::string seen;
  char chunk[65536];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0)
    seen.append(chunk, size_t(n));
  return seen;
}

class Output : public Thumbnailer {};

// As tumbler does it: the client makes the file, keeps its descriptor, and
// reads the picture through that descriptor once the program has ended.
// Whatever the file held before, it then holds the picture alone.
TEST_F(Output, WrittenIntoTheFileTheClientHoldsOpen) {
  const struct {
    const char *name;
    std::string before;
  } cases[] = {
      {"empty, as the client makes it", ""},
      {"a shorter older file", "an older picture"},
      {"a longer older file", std::string(300000, 'x')},
  };
  for (const auto &c : cases) {
    const std::string out = write("out.png", c.before);
    const int held = open(out.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    struct stat before, after;
    ASSERT_EQ(fstat(held, &before), 0);
    const child_result r = run({torus, out});
    EXPECT_TRUE(r.exited && r.status == 0) << c.name << ": " << r.err;
    ASSERT_EQ(stat(out.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << c.name << ": another file";
    const std::string seen = read_all(held);
    close(held);
    EXPECT_GT(png_length(seen), 0u) << c.name << ": not a whole PNG";
    EXPECT_EQ(png_length(seen), seen.size()) << c.name << ": not cut";
    const png_picture p = read_png(out);
    EXPECT_EQ(p.width, 256) << c.name;
    EXPECT_EQ(files(), std::vector<std::string>{"out.png"}) << c.name;
  }
}

// A new picture gets what the umask leaves of 0666, as any new file does;
// an existing file keeps its own mode.
TEST_F(Output, ANewPictureTakesTheModeANewFileGets) {
  const struct {
    mode_t mask;
    mode_t mode;
  } cases[] = {{022, 0644}, {077, 0600}, {002, 0664}, {0, 0666}};
  for (const auto &c : cases) {
    const std::string out = dir_ + "/new.png";
    const mode_t saved = umask(c.mask);
    const child_result r = run({torus, out});
    umask(saved);
    EXPECT_TRUE(r.exited && r.status == 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode) << "umask " << std::oct << c.mask;
    fs::remove(out);
  }
  const std::string kept = write("kept.png", "an older picture");
  ASSERT_EQ(chmod(kept.c_str(), 0640), 0);
  const mode_t saved = umask(0);
  const child_result r = run({torus, kept});
  umask(saved);
  EXPECT_TRUE(r.exited && r.status == 0) << r.err;
  struct stat st;
  ASSERT_EQ(stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, mode_t(0640));
}

// A name relative to the working folder, bare or in a folder below it: the
// picture lands there and nothing else is made, there or anywhere.
TEST_F(Output, ARelativeNameIsWrittenWhereItPoints) {
  fs::create_directory(dir_ + "/sub");
  for (const char *name : {"out.png", "sub/out.png"}) {
    const child_result r =
        run_child({"/bin/sh", "-c", "cd \"$0\" && exec \"$1\" \"$2\" \"$3\"",
                   dir_, MESHLARK_THUMBNAILER, torus, name},
                  60);
    EXPECT_TRUE(r.exited && r.status == 0) << name << ": " << r.err;
    EXPECT_EQ(read_png(dir_ + "/" + name).width, 256) << name;
  }
  EXPECT_EQ(files(),
            (std::vector<std::string>{"out.png", "sub", "sub/out.png"}));
}

// A named pipe is written to, not replaced by a file of that name.
TEST_F(Output, ANamedPipeIsWrittenTo) {
  const std::string pipe = dir_ + "/pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // Open for reading first, so that the program's open does not wait; the
  // small picture fits in the pipe's buffer.
  const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const child_result r = run({"-s", "64", torus, pipe});
  EXPECT_TRUE(r.exited && r.status == 0) << r.err;
  const std::string seen = read_all(reader);
  close(reader);
  EXPECT_GT(png_length(seen), 0u);
  EXPECT_EQ(png_length(seen), seen.size());
  struct stat st;
  ASSERT_EQ(lstat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe was replaced";
  EXPECT_EQ(files(), std::vector<std::string>{"pipe"});
}

// A file-size limit that the picture passes stops the write after its
// first bytes: the file is then empty (or not there, when it was not),
// never a part of a picture, and no other file is left.
TEST_F(Output, AFileSizeLimitLeavesNoPartOfAPicture) {
  const std::string old = write("old.png", "an older picture");
  const std::string fresh = dir_ + "/new.png";
  for (const std::string &out : {old, fresh}) {
    const child_result r = run_child(
        {"/usr/bin/prlimit", "--fsize=1000", MESHLARK_THUMBNAILER, torus, out},
        60);
    EXPECT_TRUE(r.exited && r.status == 1) << out << ": " << r.err;
    EXPECT_EQ(r.err, "meshlark-thumbnailer: " + out + ": File too large\n");
  }
  EXPECT_EQ(file_text(old), "");
  EXPECT_EQ(files(), std::vector<std::string>{"old.png"});
}

// Out of memory for the PNG's bytes: told, never an abort, and the file as
// it was. In a child whose data may grow by a few megabytes, less than the
// PNG of a picture of 4096 pixels square may need.
TEST_F(Output, OutOfMemoryForThePngIsTold) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator stops the program instead";
#endif
  const std::string out = write("out.png", "an older picture");
  int result[2];
  ASSERT_EQ(pipe(result), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const size_t side = 4096;
    auto *rgba = new unsigned char[side * side * 4]();
    for (size_t i = 0; i < side * side * 4; ++i)
      rgba[i] = static_cast<unsigned char>(i * 2654435761u >> 24);
    FILE *status = std::fopen("/proc/self/status", "r");
    long long used = -1;
    char line[256];
    while (status != nullptr && std::fgets(line, sizeof line, status))
      std::sscanf(line, "VmData: %lld kB", &used);
    struct rlimit limit;
    getrlimit(RLIMIT_DATA, &limit);
    limit.rlim_cur = rlim_t(used * 1024 + (4 << 20));
    if (used < 0 || setrlimit(RLIMIT_DATA, &limit) != 0)
      _exit(2);
    const char *why = write_png_file(out.c_str(), rgba, int(side), int(side));
    const std::string told = why != nullptr ? why : "(written)";
    if (::write(result[1], told.data(), told.size()) < 0)
      _exit(3);
    _exit(0);
  }
  close(result[1]);
  const std::string told = read_all(result[0]);
  close(result[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(told, "out of memory");
  EXPECT_EQ(file_text(out), "an older picture");
}

// Out of memory for a picture of 4096 pixels square under a data limit
// between what Mesa needs to draw (with one rasteriser thread, whose stacks
// count too) and what the whole run needs with the pixels read back (64
// MB): told, not an abort. The program now finds the room short before
// Mesa starts, so this line comes from that look; the read-back's own
// catch is left for what the look does not foresee.
TEST_F(Output, OutOfMemoryForThePixelsIsTold) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory needs the data segment";
#endif
  const std::string out = write("out.png", "an older picture");
  const child_result r =
      run_child({"/usr/bin/prlimit", "--data=175000000", MESHLARK_THUMBNAILER,
                 "-s", "4096", torus, out},
                60, {"LP_NUM_THREADS=1"});
  EXPECT_TRUE(r.exited && r.status == 1) << r.err;
  EXPECT_EQ(r.err, "meshlark-thumbnailer: " + torus + ": out of memory\n");
  EXPECT_EQ(file_text(out), "an older picture");
}

}  // namespace
