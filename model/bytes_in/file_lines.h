// SPDX-License-Identifier: MIT
// The lines of a model file, handed one at a time to a pass of the reader.
// Internal to the reader; the tests drive it directly.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <type_traits>

#include "model/bytes_in/file_reading.h"
#include "normals/fast_paths.h"

MESHLARK_BEGIN_NAMESPACE

// A file that is not mapped is read in large blocks. A line that runs over
// the end of a block is put together in carry, which grows to the longest
// such line that a pass reads (line_is_read).
inline const size_t block_size = size_t(1) << 18;

// Reads the next block of the open file fd, block_size bytes at most, into
// block, again when a signal cuts the read short: the count of bytes read,
// 0 at the end, -1 when the read failed (errno tells why).
ssize_t read_block(int fd, char *block);

// Whether a pass reads the line that begins with the bytes first and second
// ('\0' for a second not yet seen) past them. Of a line it does not, read in
// blocks, carry holds no more than unread_line_kept bytes: the line is still
// given, as its first bytes, so the line numbers stay. nullptr: every line
// is read.
using line_is_read = bool (*)(char first, char second);

inline const size_t unread_line_kept = 64;

// Past a UTF-8 byte-order mark at p, which is no part of the first line.
const char *past_bom(const char *p, const char *end);

// One line: [begin, end), without its newline; the memory from begin to
// limit (at or after end) is readable, so readers may look ahead.
struct text_line {
  const char *begin;
  const char *end;
  const char *limit;
};

// The lines a walk gives at a time: count of them, numbered from first.
struct line_batch {
  text_line line[256];
  int count;
  long long first;
};

// A walk over the lines of one file_text: mapped text, or blocks read into
// block with long lines put together in carry.
struct line_walk {
  file_text *file;
  char *block;
  std::string *carry;
  line_is_read is_read;
  const char *p;    // the rest of the mapped text or of the block
  const char *end;  // its end
  // The fast path's newline search: the bytes before scan are searched,
  // and newlines holds those among them not yet given.
  const char *scan;
  unsigned long long newlines;
  long long lines;   // lines given so far
  bool first;        // the first line is still to come
  bool carry_given;  // carry was given out last, whole: cleared next time
  bool read_all;     // the block reads have reached the end of the file
  pass_end how;      // PASS_DONE, or PASS_FAILED when a read failed
};

// Starts a walk over the lines of *file.
void start_line_walk(line_walk *walk, file_text *file, char *block,
                     std::string *carry, line_is_read is_read);

// Gives the next lines, in file order, to *batch; they stay valid until the
// next call. false when no line is left: walk->how then says why.
bool next_lines(line_walk *walk, line_batch *batch);

// Gives every line of the open file fd to handle(begin, end, limit, number),
// in file order, numbered from 1, each without its newline, until handle
// returns false (PASS_STOPPED); a UTF-8 byte-order mark before the first
// line is no part of it. A regular file is mapped, any other file (a pipe)
// read in blocks of block_size into block, long lines put together in
// carry. Both give the same lines, but for what is_read leaves out of a
// long line read in blocks.
template <class Handle>
pass_end each_line_of(int fd, char *block, std::string *carry,
                      line_is_read is_read, Handle &&handle) {
  struct job {
    char *block;
    std::string *carry;
    line_is_read is_read;
    std::remove_reference_t<Handle> *handle;
  } j = {block, carry, is_read, &handle};
  auto pass = [](file_text *text, void *state) {
    job *in = static_cast<job *>(state);
    line_walk walk;
    start_line_walk(&walk, text, in->block, in->carry, in->is_read);
    line_batch batch;
    // The handler and the batch's count and first number in locals: the
    // handler writes through pointers, which would have them read again
    // from memory for every line.
    auto &handle_line = *in->handle;
    while (next_lines(&walk, &batch)) {
      const int count = batch.count;
      const long long first = batch.first;
      for (int i = 0; i < count; i++) {
        const text_line &l = batch.line[i];
        if (!handle_line(l.begin, l.end, l.limit, first + i)) {
          return PASS_STOPPED;
        }
      }
    }
    return walk.how;
  };
  return run_over_file(fd, pass, &j);
}

MESHLARK_END_NAMESPACE
