// SPDX-License-Identifier: MIT
// The copy in memory that a pipe is read through: it is held to its bound,
// however much an endless pipe brings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>

#include "model/reader_tools.h"
#include "model_file.h"

namespace {

class Copy : public testing::Test {
protected:
  void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }
  void TearDown() override {
    set_copy_bound(0);
    free_models();
  }
};

// Reads bytes through a pipe, by the pipe's /dev/fd name, as a program given
// /dev/stdin does. A writer of its own writes them, again and again while
// the reader reads when endless. *path gets the name read.
loaded load_piped(const std::string &bytes, std::string *path,
                  bool endless = false) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    bool open = true;
    do {
      for (size_t done = 0; open && done < bytes.size();) {
        ssize_t n = write(fds[1], bytes.data() + done, bytes.size() - done);
        open = n > 0;
        done += open ? size_t(n) : 0;
      }
    } while (endless && open);
    close(fds[1]);
  });
  *path = "/dev/fd/" + std::to_string(fds[0]);
  loaded l = load_path(*path);
  // The writer of an endless pipe ends when no reader is left.
  close(fds[0]);
  writer.join();
  return l;
}

const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

TEST_F(Copy, TheCopyIsHeldToItsBound) {
  const size_t bound = size_t(1) << 20;
  set_copy_bound(bound);
  std::string lines;
  while (lines.size() < bound)
    lines += "v 1 2 3\n";
  // An endless pipe.
  std::string name;
  loaded endless = load_piped(lines, &name, true);
  EXPECT_EQ(endless.status, READ_NO_MEMORY);
  EXPECT_EQ(endless.messages, "meshlark: " + name + ": out of memory\n");
  free_models();
  // Just within the bound, the same lines read.
  const std::string within = lines.substr(0, bound - 8 * 1024) + triangle;
  EXPECT_EQ(load_piped(within, &name).status, READ_OK);
}

}  // namespace
