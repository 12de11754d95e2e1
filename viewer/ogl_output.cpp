// SPDX-License-Identifier: MIT
// The timing lines on their way to standard output, written so that a
// reader that stops reading never stops the window.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "viewer/ogl_state.h"

timing_output timing_out = {};

// Into a pipe or a socket a write blocks while the reader does not read; a
// regular file, a terminal or a device takes each line as it always has.
static bool written_only_when_it_fits(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

// The descriptor's description is shared with whoever started the program
// (often a terminal's), so it stays blocking; poll says whether a write fits.
// A pipe that polls writable has a page free, and a line of at most PIPE_BUF
// bytes is written whole.
static bool fits(int fd) {
  pollfd p = {fd, POLLOUT, 0};
  while (poll(&p, 1, 0) < 0) {
    if (errno != EINTR)
      return false;
  }
  // An error or a hang-up is for the write to report.
  return (p.revents & (POLLOUT | POLLERR | POLLHUP)) != 0;
}

static void drop_first(timing_output *out) {
  out->first = (out->first + 1) % timing_queue_lines;
  --out->count;
  out->written = 0;
}

// The reader is gone for good: nothing more is written or kept, and nothing
// is told as not read, since it could not be.
static void close_lines(timing_output *out) {
  out->closed = true;
  out->count = 0;
  out->written = 0;
  out->dropped = 0;
}

// What the lines lost meanwhile come to, said once the lines go on again or
// the program ends.
static void tell_dropped(timing_output *out) {
  if (out->dropped == 0)
    return;
  std::fprintf(stderr,
               "meshlark: standard output was not read: %ld timing line%s "
               "dropped\n",
               out->dropped, out->dropped == 1 ? "" : "s");
  out->dropped = 0;
}

// A line that cannot be written for another reason than a full pipe is lost;
// the first such failure is told, and the window goes on.
static void tell_write_error(timing_output *out, int error) {
  if (!out->error_told)
    std::fprintf(stderr, "meshlark: cannot write the timing lines: %s\n",
                 std::strerror(error));
  out->error_told = true;
}

// Writes queued lines in order while they fit; at_exit leaves a closed pipe
// alone instead of ending the process by its signal.
static void write_lines(timing_output *out, bool at_exit) {
  if (out->count == 0)
    return;
  const bool careful = written_only_when_it_fits(out->fd);
  while (out->count > 0) {
    if (careful && !fits(out->fd))
      return;
    const std::string &line = out->lines[out->first];
    const ssize_t r =
        write(out->fd, line.data() + out->written, line.size() - out->written);
    if (r < 0 && errno == EINTR)
      continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      return;  // a descriptor made non-blocking by someone else: full
    if (r < 0 && errno == EPIPE) {
      // Nobody reads the lines any more. The toolkit ignores SIGPIPE for the
      // sake of its X connection; end here as any program writing into a
      // closed pipe ends, instead of drawing on for no one's output.
      if (!at_exit) {
        struct sigaction end_here = {}, was;
        end_here.sa_handler = SIG_DFL;
        sigaction(SIGPIPE, &end_here, &was);
        std::raise(SIGPIPE);
        // Still here: whoever started the program blocked SIGPIPE and takes
        // the write's error instead. Put back as it was, an ignored signal
        // is not left pending.
        sigaction(SIGPIPE, &was, nullptr);
      }
      close_lines(out);
      return;
    }
    if (r < 0) {
      tell_write_error(out, errno);
      drop_first(out);
      continue;
    }
    out->written += static_cast<size_t>(r);
    if (out->written == line.size()) {
      drop_first(out);
      tell_dropped(out);
    }
  }
}

void queue_timing_line(timing_output *out, const char *line) {
  if (out->closed)
    return;
  if (out->count == timing_queue_lines) {
    // The oldest line not yet begun makes room; a line half written stays.
    if (out->written == 0) {
      drop_first(out);
    } else {
      for (int i = 1; i + 1 < out->count; ++i) {
        out->lines[(out->first + i) % timing_queue_lines].swap(
            out->lines[(out->first + i + 1) % timing_queue_lines]);
      }
      --out->count;
    }
    ++out->dropped;
  }
  out->lines[(out->first + out->count) % timing_queue_lines] = line;
  ++out->count;
  write_lines(out, false);
}

int write_timing_lines(timing_output *out) {
  write_lines(out, false);
  return out->count > 0 ? out->fd : -1;
}

void finish_timing_lines(timing_output *out) {
  write_lines(out, true);
  out->dropped += out->count;
  out->count = 0;
  tell_dropped(out);
}
