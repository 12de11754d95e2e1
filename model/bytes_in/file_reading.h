// SPDX-License-Identifier: MIT
// How a model file's bytes come in for one pass of the reader: opening a
// name, mapping a regular file read-only with a guard against its
// shrinking, prefaulting the mapped text ahead of the reading and releasing
// it behind; and the copy in memory of a pipe or a compressed file, which
// the passes then read as a regular file. What of the text a copy keeps is
// its caller's filter's to say; nothing here knows a format's grammar. The
// walk over the lines is file_lines.h's. Internal to the reader. Opening
// is open_file.cpp's, the mapping file_mapping.cpp's, the room
// memory_room.cpp's, the copy memory_copy.cpp's, and its decompression
// gzip_inflate.cpp's.
#pragma once

#include <cstddef>
#include <cstring>

#include "normals/fast_paths.h"

MESHLARK_BEGIN_NAMESPACE

// The width of a text whose first bytes are b[0, n): 16 or 32 for UTF-16 or
// UTF-32, with or without the byte-order mark (ASCII in such a text is every
// second or fourth byte), 8 for anything else.
int text_width(const unsigned char *b, size_t n);

// How a pass over the lines ended: all lines given, the handler asked to
// stop, a read failed (errno tells why), the file shrank under a mapping, or
// a line could not be put together for want of memory.
enum pass_end {
  PASS_DONE,
  PASS_STOPPED,
  PASS_FAILED,
  PASS_SHRUNK,
  PASS_NO_MEMORY
};

// Opens fname for one pass, without waiting for a writer of a named pipe.
// -1 when it does not open or is a device (a terminal, /dev/zero: one that
// never ends would fill memory with its first line), with the reason in
// *why.
int open_model_file(const char *fname, const char **why);

// Whether the bytes b[0, 2) are the gzip magic: the text is then
// compressed, and read decompressed.
inline bool gzip_magic(const unsigned char *b) {
  return b[0] == 0x1F && b[1] == 0x8B;
}

// Whether the open regular file fd begins with the gzip magic: it is then
// read decompressed, through a copy in memory as a pipe is.
bool is_compressed(int fd);

// The most a copy in memory may take: what the address-space and data
// limits (RLIMIT_AS, RLIMIT_DATA) leave beside what the process holds now,
// and no more than the memory the system has available (MemAvailable).
// Where /proc cannot be read, the limits themselves and the free memory
// that sysinfo() tells. SIZE_MAX when nothing bounds it.
size_t copy_room();

// A copy in memory under way: the kept bytes gathered in out and written to
// the memory file fd a block at a time, no more than room in all.
struct memory_copy {
  int fd;
  size_t used;
  size_t written;
  size_t room;
  bool failed;  // the memory file took no more: out of memory
  // The filter is given bytes that the copy holds as they stand already:
  // what it puts is dropped.
  bool quiet;
  char out[size_t(1) << 16];
};

// Writes out what the copy has gathered; false, and c->failed, when the
// memory file takes no more or room would be passed.
bool flush_copy(memory_copy *c);

// Adds [p, p + n) to the copy as they stand; nothing once it has failed.
inline void add_to_copy(memory_copy *c, const char *p, size_t n) {
  while (n > 0 && !c->failed) {
    size_t left = sizeof c->out - c->used;
    size_t k = n < left ? n : left;
    std::memcpy(c->out + c->used, p, k);
    c->used += k;
    p += k;
    n -= k;
    if (c->used == sizeof c->out) {
      flush_copy(c);
    }
  }
}

// What a filter keeps: [p, p + n) into the copy, unless it is quiet.
// Inline: a filter puts a piece of every line it keeps.
inline void put_in_copy(memory_copy *c, const char *p, size_t n) {
  if (!c->quiet) {
    add_to_copy(c, p, n);
  }
}

// What a copy in memory keeps of the text. take is given the text in order,
// in pieces of any size, past a UTF-8 byte-order mark (which the copy keeps
// as it stands), and puts what it keeps with put_in_copy; finish is called
// once after the last piece. holds_back tells whether the filter has taken
// bytes it has neither kept nor dropped yet, waiting for those after them.
// state is the filter's own.
struct copy_filter {
  void (*take)(void *state, memory_copy *copy, const char *p, const char *end);
  void (*finish)(void *state, memory_copy *copy);
  bool (*holds_back)(const void *state);
  void *state;
};

// A copy in memory keeps at least this many of the text's first bytes as
// they stand, all its bytes when the reader says its format needs them so.
inline const size_t copied_format_head = 512;

// How many of the text's first bytes the copy keeps as they stand, judged
// from its first n (copied_format_head, or all when it is shorter) and the
// room the copy has: for formats that are not read as lines.
using raw_bytes_judge = unsigned long long (*)(const unsigned char *head,
                                               size_t n,
                                               unsigned long long room);

// The text's first bytes as they were before the copy's filter, the first
// four or fewer in a shorter text: its width is told from them.
struct text_head {
  unsigned char bytes[4];
  size_t size;
};

// Why a copy in memory was not made.
enum copy_failure {
  COPY_UNREADABLE,  // the file cannot be read, or a named pipe has no writer
  COPY_NO_MEMORY,   // memory ran out, or the copy would pass copy_room()
  COPY_DAMAGED,     // the compressed data is damaged or cut short
  COPY_TOO_LARGE,   // the text is past the limit set_text_limit gave
};

// Reads the open file fd, which is not a regular file (a pipe, a named pipe,
// /dev/stdin) or is a compressed one, once to its end into a file in memory
// and returns that, read from its start, for both passes to read as a
// regular file. Text that begins with the gzip magic is decompressed on the
// way. The first raw_bytes bytes of the text (nullptr: copied_format_head)
// are kept as they stand, and of the rest what filter keeps (nullptr: all).
// The copy takes no more than copy_room() gave as it began. -1, with the
// reason in *why and its kind in *failure, when the file cannot be read,
// memory runs out, a named pipe has no writer, or the compressed data is
// damaged or cut short.
int copy_to_memory(int fd, raw_bytes_judge raw_bytes, const copy_filter *filter,
                   text_head *head, const char **why, copy_failure *failure);

// The text of an open file for one pass: the whole of a regular file,
// mapped read-only, or (text nullptr) nothing mapped, and the pass reads fd
// in blocks.
struct file_text {
  int fd;
  const char *text;
  size_t size;
  const char *kept;  // the mapped pages from here on are still held
  bool in_place;     // kept from the pass before, every page prefaulted
};

// Runs pass(text, state) once over the open file fd. A regular file is
// mapped; if it shrinks while it is mapped, the first look past its new end
// raises SIGBUS, which ends the pass at once as PASS_SHRUNK, so nothing the
// pass holds may need destroying. Other files (a pipe) are not mapped, nor
// is any file with the fast paths off. A small file stays mapped after its
// pass, for the next pass over it, until release_kept_text.
pass_end run_over_file(int fd, pass_end (*pass)(file_text *text, void *state),
                       void *state);

// Runs work(state) inside a pass of run_over_file, on any thread: when the
// file shrinks under the mapping, the first look past its new end returns
// here at once, and false. So a pass may read its mapping from threads of
// its own; nothing work holds may need destroying.
bool run_guarded(void (*work)(void *state), void *state);

// Gives back the mapping run_over_file keeps of the file of the last pass;
// the reader calls it when its reading is over.
void release_kept_text();

// Mapped text is prefaulted and released a stretch at a time: the process
// never holds more than two stretches of the file (the page cache keeps
// it).
inline const size_t mapped_stretch = size_t(4) << 20;

// Prefaults the stretch of the mapped text that starts at from, in one call
// rather than a page fault every few pages as the reading reaches them.
void prefault_text(const file_text *text, const char *from);

// Prefaults the mapped text [from, to) in one call: for a reader that
// reads a span of it on a thread of its own, where a fault every few pages
// cost more than the reading.
void prefault_span(const char *from, const char *to);

// Gives back the pages that lie wholly inside the mapped text [from, to)
// (the page cache keeps them): for such a reader, done with a span, so
// that the process holds no more of the file than its parts are reading.
void release_span(const char *from, const char *to);

// Once p is a stretch past the pages still held, releases those before p
// and prefaults the next stretch.
void release_text_behind(file_text *text, const char *p);

// The pages from p on may be held again (a reader faults back in what was
// released): the next release starts from the page of p.
void hold_text_from(file_text *text, const char *p);

MESHLARK_END_NAMESPACE
