// SPDX-License-Identifier: MIT
// The timing lines' way to standard output: a pipe nobody reads never blocks
// the frame, waiting lines go on in order, a full queue drops its oldest,
// write errors are told once and a closed pipe ends the lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "viewer/ogl_state.h"

namespace {

// A write into a full pipe would block the window; here it would hang the
// test, so one that has not come back within seconds ends it with the cause.
extern "C" void blocked_write(int) {
  static const char why[] =
      "a timing line's write blocked: the pipe was written without asking "
      "whether the line fits\n";
  if (write(STDERR_FILENO, why, sizeof why - 1) < 0) {
  }
  _exit(1);
}

// A pipe of two pages (the fewest in which a drained pipe takes more than
// one line before it polls full), whose reading end the test drains when it
// likes. While it lives, a write that blocks fails the test.
struct SmallPipe {
  int read_fd = -1;
  int write_fd = -1;
  SmallPipe() {
    std::signal(SIGALRM, blocked_write);
    alarm(10);
    int fds[2];
    if (pipe(fds) != 0)
      return;
    read_fd = fds[0];
    write_fd = fds[1];
    fcntl(read_fd, F_SETPIPE_SZ, 8192);
    fcntl(read_fd, F_SETFL, O_NONBLOCK);
  }
  ~SmallPipe() {
    alarm(0);
    close(read_fd);
    if (write_fd >= 0)
      close(write_fd);
  }
  // Everything in the pipe now, split into lines.
  std::vector<std::string> drain() {
    std::vector<std::string> lines;
    std::string text;
    char buf[4096];
    ssize_t r;
    while ((r = read(read_fd, buf, sizeof buf)) > 0)
      text.append(buf, size_t(r));
    size_t at = 0, nl;
    while ((nl = text.find('\n', at)) != std::string::npos) {
      lines.push_back(text.substr(at, nl - at));
      at = nl + 1;
    }
    EXPECT_EQ(at, text.size()) << "a line was cut";
    return lines;
  }
};

std::string numbered(int i) {
  char line[64];
  std::snprintf(line, sizeof line, "Time for last frame  = %08d.000000 seconds",
                i);
  return line;
}

void queue(timing_output *out, int i) {
  queue_timing_line(out, (numbered(i) + "\n").c_str());
}

// Lines go into the pipe until it is full, never blocking; the rest wait in
// the queue and follow in order once the pipe is read, with no line lost.
TEST(TimingOutput, APipeNobodyReadsKeepsLinesWaitingInOrder) {
  SmallPipe p;
  ASSERT_GE(p.write_fd, 0);
  timing_output out;
  out.fd = p.write_fd;
  int sent = 0;
  // The pipe fills after a hundred lines or so; then the queue fills partly.
  while (out.count < timing_queue_lines / 2)
    queue(&out, sent++);
  ASSERT_GT(sent, timing_queue_lines / 2) << "the pipe took nothing";
  EXPECT_EQ(write_timing_lines(&out), p.write_fd) << "lines are waiting";

  std::vector<std::string> got;
  for (int round = 0; round < 100 && got.size() < size_t(sent); ++round) {
    for (const std::string &line : p.drain())
      got.push_back(line);
    write_timing_lines(&out);
  }
  ASSERT_EQ(got.size(), size_t(sent));
  for (int i = 0; i < sent; ++i)
    EXPECT_EQ(got[size_t(i)], numbered(i));
  EXPECT_EQ(write_timing_lines(&out), -1) << "nothing waits any more";
  EXPECT_EQ(out.dropped, 0);
}

// With the queue full, the oldest waiting lines make room for the newest;
// one message tells how many went, once the lines go on again.
TEST(TimingOutput, AFullQueueDropsTheOldestAndTellsHowMany) {
  SmallPipe p;
  ASSERT_GE(p.write_fd, 0);
  timing_output out;
  out.fd = p.write_fd;
  int sent = 0;
  while (out.count == 0)
    queue(&out, sent++);
  const int in_pipe = sent - 1;  // the last one waits in the queue
  const int extra = 10;
  const int total = in_pipe + timing_queue_lines + extra;
  testing::internal::CaptureStderr();
  while (sent < total)
    queue(&out, sent++);
  EXPECT_EQ(out.count, timing_queue_lines);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "")
      << "told once the lines go on, not at every drop";

  std::vector<std::string> got = p.drain();
  testing::internal::CaptureStderr();
  for (int round = 0; round < 100 && out.count > 0; ++round) {
    write_timing_lines(&out);
    for (const std::string &line : p.drain())
      got.push_back(line);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "meshlark: standard output was not read: 10 timing lines "
            "dropped\n");
  std::vector<std::string> want;
  for (int i = 0; i < in_pipe; ++i)
    want.push_back(numbered(i));
  for (int i = in_pipe + extra; i < total; ++i)
    want.push_back(numbered(i));
  EXPECT_EQ(got, want);
}

// A line cut short by its write (a signal, a socket made non-blocking by
// another program) is finished before anything else, whatever the queue
// drops meanwhile: the reader never sees half a line joined to another.
TEST(TimingOutput, AHalfWrittenLineIsFinishedWhenTheQueueIsFull) {
  SmallPipe p;
  ASSERT_GE(p.write_fd, 0);
  timing_output out;
  out.fd = p.write_fd;
  int sent = 0;
  while (out.count < timing_queue_lines)
    queue(&out, sent++);
  const int in_pipe = sent - timing_queue_lines;
  std::vector<std::string> got = p.drain();
  ASSERT_EQ(got.size(), size_t(in_pipe));
  // The first waiting line's start goes out as a short write leaves it.
  const std::string &first = out.lines[out.first];
  const size_t part = 10;
  ASSERT_EQ(write(p.write_fd, first.data(), part), ssize_t(part));
  out.written = part;
  testing::internal::CaptureStderr();
  queue(&out, sent++);  // drops a line behind the half-written one
  for (int round = 0; round < 100; ++round) {
    write_timing_lines(&out);
    for (const std::string &line : p.drain())
      got.push_back(line);
    if (out.count == 0)
      break;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "meshlark: standard output was not read: 1 timing line dropped\n");
  std::vector<std::string> want;
  for (int i = 0; i < sent; ++i)
    if (i != in_pipe + 1)
      want.push_back(numbered(i));
  EXPECT_EQ(got, want);
}

// At the end, what fits is written and the rest is told as dropped; nothing
// blocks.
TEST(TimingOutput, AtTheEndWhatFitsIsWrittenAndTheRestTold) {
  SmallPipe p;
  ASSERT_GE(p.write_fd, 0);
  timing_output out;
  out.fd = p.write_fd;
  int sent = 0;
  while (out.count < 5)
    queue(&out, sent++);
  testing::internal::CaptureStderr();
  finish_timing_lines(&out);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "meshlark: standard output was not read: 5 timing lines "
            "dropped\n");
  EXPECT_EQ(p.drain().size(), size_t(sent - 5));

  // With room in the pipe, everything waiting is written and nothing told.
  queue(&out, sent++);
  while (out.count < 3)
    queue(&out, sent++);
  p.drain();
  testing::internal::CaptureStderr();
  finish_timing_lines(&out);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(p.drain().size(), 3u);
}

// A file or a device takes each line at once, as ever. A device that fails
// is told once, with the system's reason, and the lines after it are tried
// again; nothing waits.
TEST(TimingOutput, AFileTakesEveryLineAndAWriteErrorIsToldOnce) {
  FILE *file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  timing_output out;
  out.fd = fileno(file);
  for (int i = 0; i < 200; ++i)
    queue(&out, i);
  EXPECT_EQ(out.count, 0);
  EXPECT_EQ(write_timing_lines(&out), -1);
  EXPECT_EQ(lseek(out.fd, 0, SEEK_END), off_t(200 * (numbered(0).size() + 1)));
  std::fclose(file);

  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  timing_output to_full;
  to_full.fd = full;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i)
    queue(&to_full, i);
  finish_timing_lines(&to_full);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "meshlark: cannot write the timing lines: No space left on "
            "device\n");
  EXPECT_EQ(to_full.count, 0);
  close(full);
}

// A pipe whose reader is gone ends the program as it ends any writer.
TEST(TimingOutput, AClosedPipeEndsTheProcessBySigpipe) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        int fds[2];
        if (pipe(fds) != 0)
          std::_Exit(3);
        close(fds[0]);
        std::signal(SIGPIPE, SIG_IGN);  // as the toolkit sets it
        timing_output out;
        out.fd = fds[1];
        queue(&out, 1);
        std::_Exit(4);
      },
      ::testing::KilledBySignal(SIGPIPE), "");
}

// Where whoever started the program blocked SIGPIPE, a closed pipe ends the
// lines for good: none is kept to be tried again (which would wake the
// window's loop for ever) and none is told as not read.
TEST(TimingOutput, AClosedPipeWithSigpipeBlockedEndsTheLinesSilently) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  sigset_t pipe_signal, was;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &pipe_signal, &was), 0);
  timing_output out;
  out.fd = fds[1];
  testing::internal::CaptureStderr();
  for (int i = 0; i < 3 * timing_queue_lines; ++i)
    queue(&out, i);
  EXPECT_EQ(out.count, 0) << "lines kept for a reader that is gone";
  EXPECT_EQ(write_timing_lines(&out), -1) << "the loop would wait on it";
  finish_timing_lines(&out);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The signals the writes raised, taken before SIGPIPE is let through.
  const timespec now = {0, 0};
  while (sigtimedwait(&pipe_signal, nullptr, &now) == SIGPIPE) {
  }
  pthread_sigmask(SIG_SETMASK, &was, nullptr);
  close(fds[1]);
}

}  // namespace
