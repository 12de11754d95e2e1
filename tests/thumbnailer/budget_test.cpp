// SPDX-License-Identifier: MIT
// Inputs made to keep the thumbnailer busy, each under the file limit: a
// decompression bomb, a file of huge polygons and the most window-filling
// triangles the limits admit. Each ends within the time budget, status 1,
// one line that says why, as a file manager needs it to.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/child.h"

namespace {

namespace fs = std::filesystem;

// The thumbnailer's budget, with room for a loaded machine's start-up.
constexpr double budget_seconds = 10.0;
constexpr double slack_seconds = 1.5;

// text as one gzip member; members one after another are one gzip file.
std::string gzip_member(const std::string &text) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 16 + 15, 9, Z_DEFAULT_STRATEGY),
            Z_OK);
  std::string out(deflateBound(&z, uLong(text.size())), '\0');
  z.next_in = reinterpret_cast<unsigned char *>(const_cast<char *>(text.data()));
  z.avail_in = unsigned(text.size());
  z.next_out = reinterpret_cast<unsigned char *>(out.data());
  z.avail_out = unsigned(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

std::string repeated(const std::string &line, size_t times) {
  std::string text;
  text.reserve(line.size() * times);
  for (size_t i = 0; i < times; ++i)
    text += line;
  return text;
}

TEST(ThumbnailBudget, HostileInputsEndWithinTheBudgetSayingWhy) {
  std::string dir =
      (fs::temp_directory_path() / "meshlark-budget-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string triangle = "v -1 -1 0\nv 1 -1 0\nv 0 1 0\n";
  // 300 MB of comment lines, which the copy keeps nothing of, from 1 MB.
  const std::string comments =
      gzip_member(repeated("# a comment line that says nothing\n", 30000));
  // 700,000 faces of 100 corners: about 1.1 GB of corner pointers.
  const std::string polygon =
      "f " + repeated("1 2 3 ", 33) + "1\n";
  const std::string polygons = gzip_member(repeated(polygon, 10000));
  // 13 million triangles, each filling the picture: just within the
  // record limit, and far more than can be drawn in time.
  const std::string triangles = gzip_member(repeated("f 1 2 3\n", 1000000));
  const struct {
    const char *name;
    std::string bytes;
    std::vector<const char *> told;  // one of these
  } cases[] = {
      {"bomb", gzip_member(triangle) + repeated(comments, 300),
       {"more than 256 MB of text"}},
      {"polygons", gzip_member(triangle) + repeated(polygons, 70),
       {"the corners of its 700000 faces need more than 1024 MB"}},
      {"window_filling", gzip_member(triangle) + repeated(triangles, 13),
       {"not drawn within the time a thumbnail may take",
        "not done within 10 s; too slow for a thumbnail"}},
  };
  for (const auto &c : cases) {
    const std::string model = dir + "/" + c.name + ".obj.gz";
    std::ofstream(model, std::ios::binary) << c.bytes;
    ASSERT_LT(c.bytes.size(), size_t(20) << 20) << c.name;
    const auto start = std::chrono::steady_clock::now();
    const child_result r =
        run_child({MESHLARK_THUMBNAILER, model, dir + "/out.png"}, 60);
    const double took = std::chrono::duration<double>(
                            std::chrono::steady_clock::now() - start)
                            .count();
    EXPECT_TRUE(r.exited && r.status == 1) << c.name << ": " << r.err;
    EXPECT_LT(took, budget_seconds + slack_seconds) << c.name;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.name << ": " << r.err;
    bool told = false;
    for (const char *t : c.told)
      told = told || r.err.find(t) != std::string::npos;
    EXPECT_TRUE(told) << c.name << ": " << r.err;
    EXPECT_FALSE(fs::exists(dir + "/out.png")) << c.name;
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

// A named pipe whose writer never ends it: the reading waits, and only the
// budget's alarm ends the run, with the same one line.
TEST(ThumbnailBudget, AReadingThatNeverEndsIsEndedByTheBudget) {
  std::string dir =
      (fs::temp_directory_path() / "meshlark-budget-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string fifo = dir + "/endless.obj";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Held open for writing by the test itself, so the pipe never ends.
  const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const char line[] = "v 0 0 0\n";
  ASSERT_EQ(write(writer, line, sizeof line - 1), ssize_t(sizeof line - 1));
  const auto start = std::chrono::steady_clock::now();
  const child_result r =
      run_child({MESHLARK_THUMBNAILER, fifo, dir + "/out.png"}, 60);
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  close(writer);
  EXPECT_TRUE(r.exited && r.status == 1) << r.err;
  EXPECT_GE(took, budget_seconds - 1);
  EXPECT_LT(took, budget_seconds + slack_seconds);
  EXPECT_EQ(r.err, "meshlark-thumbnailer: " + fifo +
                       ": not done within 10 s; too slow for a thumbnail\n");
  EXPECT_FALSE(fs::exists(dir + "/out.png"));
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

}  // namespace
