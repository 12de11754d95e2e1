// SPDX-License-Identifier: MIT
// Temporary model files and readings for the reader's tests.
#include "model_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

// Turns model text into a file on disk, runs the reader over it and returns what came out as one
// value. load_text makes a temp_file whose destructor unlinks it once load_path has returned.
// load_path collects the messages in a scratch stream and checks them against the failure reason,
// so each test that loads a model gets that check too.
temp_file::temp_file(const std::string &text) {
  std::string name = testing::TempDir() + "meshlark_model_XXXXXX";
  int fd = mkstemp(name.data());
  EXPECT_GE(fd, 0);
  close(fd);
  path = name;
  write_file(path, text);
}

temp_file::~temp_file() { unlink(path.c_str()); }

std::string shown(const std::string &bytes) {
  std::string out = "'";
  // Unsigned, so that byte 0x9b is 155, fails the test against 0x7f and prints as \x9b; a negative
  // char would print more than two hex digits.
  for (unsigned char c : bytes) {
    const char *named = c == '\n'   ? "\\n"
                        : c == '\r' ? "\\r"
                        : c == '\t' ? "\\t"
                        : c == '\v' ? "\\v"
                        : c == '\f' ? "\\f"
                        : c == '\\' ? "\\\\"
                        : c == '\'' ? "\\'"
                                    : nullptr;
    if (named != nullptr) {
      out += named;
    } else if (c >= 0x20 && c < 0x7f) {
      out += char(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out + "'";
}

void write_file(const std::string &path, const std::string &text) {
  FILE *f = std::fopen(path.c_str(), "wb");
  // A failed ASSERT returns from write_file only; the caller carries on.
  ASSERT_NE(f, nullptr) << path;
  ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
  std::fclose(f);
}

void write_to_pipe(int fd, const std::string &bytes, bool endless) {
  bool open = true;
  do {
    // A pipe may take only part of the bytes, so done moves on by what was written. A write that
    // returns 0 or less ends both loops.
    for (size_t done = 0; open && done < bytes.size();) {
      ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      open = n > 0;
      done += open ? size_t(n) : 0;
    }
  } while (endless && open);
  close(fd);
}

loaded load_path(const std::string &path) {
  loaded l;
  l.xmax = l.ymax = l.zmax = -100000.0;
  l.xmin = l.ymin = l.zmin = 100000.0;
  FILE *messages = std::tmpfile();
  l.status = read_records(path.c_str(), &l.m, &l.xmax, &l.xmin, &l.ymax,
                          &l.ymin, &l.zmax, &l.zmin, messages);
  // The stream stands at its end after the writing; without the rewind nothing would be read back.
  std::rewind(messages);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, messages)) > 0) {
    l.messages.append(buffer, n);
  }
  std::fclose(messages);
  // A failure's reason is the caller's as a value, the very words of the
  // failure's message; a reading that succeeds has none.
  if (l.status == READ_OK) {
    EXPECT_STREQ(l.m.failure, "") << path;
  } else {
    EXPECT_NE(l.m.failure[0], '\0') << path;
    // For the reason "bad face" the text sought is ": bad face\n", so the reason must end its
    // line.
    const std::string line = ": " + std::string(l.m.failure) + "\n";
    EXPECT_NE(l.messages.find(line), std::string::npos)
        << path << ": " << l.messages << "has no line ending in" << line;
  }
  return l;
}

loaded load_text(const std::string &text) {
  temp_file file(text);
  return load_path(file.path);
}

std::ostream &operator<<(std::ostream &out, const message_case &c) {
  return out << c.what;
}

std::string named_messages(const message_case &c, const std::string &path) {
  std::string want;
  size_t at = 0, nl;
  // With path "p", ":2: x\n: y\n" gives "meshlark: p:2: x\nmeshlark: p: y\n". Text after the last
  // newline is dropped.
  while ((nl = c.messages.find('\n', at)) != std::string::npos) {
    want += "meshlark: " + path + c.messages.substr(at, nl + 1 - at);
    at = nl + 1;
  }
  return want;
}

std::string case_name(const message_case &c) {
  std::string name;
  // GoogleTest takes only letters, digits and underscores here, and names must differ within a
  // suite: "a b" and "a-b" would both become "a_b".
  for (const char *p = c.what; *p != '\0'; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}
