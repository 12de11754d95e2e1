// SPDX-License-Identifier: MIT
// Small model files for the reader's tests: written to a temporary folder,
// read through read_records with its messages caught.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <thread>

#include "model/obj_reader/reader_tools.h"

// A file holding text, removed when the object goes.
struct temp_file {
  std::string path;
  explicit temp_file(const std::string &text);
  ~temp_file();
  temp_file(const temp_file &) = delete;
  temp_file &operator=(const temp_file &) = delete;
};

// Bytes as a test's name shows them, between single quotes: printable
// ASCII as it is, the rest escaped (\n, \t, \x9b), so that a case is
// named by what it reads rather than by the bytes of its record.
std::string shown(const std::string &bytes);

// Writes text to path, replacing what was there.
void write_file(const std::string &path, const std::string &text);

// Writes bytes to the pipe's writing end fd and closes it: again and again
// until the pipe takes no more when endless (the reading end closed, with
// SIGPIPE ignored), once otherwise.
void write_to_pipe(int fd, const std::string &bytes, bool endless);

// Runs read(fd) over bytes coming through a pipe, which a thread of its own
// writes as a program's /dev/stdin gets them (see write_to_pipe). The
// reading end is closed when read returns, then the writer is waited for.
template <class Read>
void through_pipe(const std::string &bytes, Read &&read, bool endless = false) {
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "no pipe";
    return;
  }
  std::thread writer([&] { write_to_pipe(fds[1], bytes, endless); });
  read(fds[0]);
  close(fds[0]);
  writer.join();
}

// One reading: its status, its records, the box and the messages.
struct loaded {
  read_status status;
  model_records m;
  double xmax, xmin, ymax, ymin, zmax, zmin;
  std::string messages;
};

loaded load_path(const std::string &path);
loaded load_text(const std::string &text);

// A file's text and every message its reading gets, each without
// "meshlark: FILE" in front: ":LINE: ..." or ": ..." for the whole model.
struct message_case {
  const char *what;
  std::string text;
  std::string messages;
};

std::ostream &operator<<(std::ostream &out, const message_case &c);

// c.messages as they are printed, with "meshlark: " and path in front of
// every line.
std::string named_messages(const message_case &c, const std::string &path);

// A test's name for c: its letters and digits, every other byte as '_'.
std::string case_name(const message_case &c);

// The fixture of a table of message cases: each read from a file of its
// own, its records freed after it.
class MessageCases : public testing::TestWithParam<message_case> {
protected:
  void TearDown() override { free_models(); }
};
