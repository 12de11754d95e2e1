// SPDX-License-Identifier: MIT
// Reading a model file for one pass of the reader: opening it, and mapping
// a regular file read-only with a guard against its shrinking, prefaulting
// the mapped text ahead of the reading and releasing it behind. The walk
// over its lines is file_lines.h's. Internal to the reader.
#pragma once

#include <cstddef>

#include "model/obj_reader/reader_tools.h"
#include "normals/fast_paths.h"

MESHLARK_BEGIN_NAMESPACE

// The width of a text whose first bytes are b[0, n): 16 or 32 for UTF-16 or
// UTF-32, with or without the byte-order mark (ASCII in such a text is every
// second or fourth byte), 8 for anything else.
int text_width(const unsigned char *b, size_t n);

// The copy in memory below keeps the text's first line as it stands, its
// byte-order mark included, up to this many bytes past the mark, whatever
// its kind: the reader looks at the start of a text, copied or not, for
// what it tells of the whole, such as line ends of another system.
inline const size_t copied_head = 4096;

// A copy in memory keeps at least this many of the text's first bytes as
// they stand, all its bytes when the reader says its format needs them so.
inline const size_t copied_format_head = 512;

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

// Whether the open regular file fd begins with the gzip magic: it is then
// read decompressed, through a copy in memory as a pipe is.
bool is_compressed(int fd);

// The most a copy in memory may take: what the address-space and data
// limits (RLIMIT_AS, RLIMIT_DATA) leave beside what the process holds now,
// and no more than the memory the system has available (MemAvailable).
// SIZE_MAX when nothing bounds it.
size_t copy_room();

// Reads the open file fd, which is not a regular file (a pipe, a named pipe,
// /dev/stdin) or is a compressed one, once to its end into a file in memory
// and returns that, read from its start, for both passes to read as a
// regular file. Text that begins with the gzip magic is decompressed on the
// way. The lines keep their places, but of a line no pass reads (a comment,
// a "vt" line, an unknown kind) only the newline is kept, and of an indented
// one the white space and its first letter only, so a line that never ends
// takes no room unless it is read; the first line is kept as it stands up
// to copied_head bytes, a UTF-8 byte-order mark before it too, which the
// walk over the lines leaves out as it does in a file. The copy takes no more
// than copy_room() gave as it began. head gets the text's first bytes as
// they were before the copy's lines were sifted (the first four, or fewer
// in a shorter text), so that the text's width is told from them. -1, with
// the reason in *why and its kind in *failure, when the file cannot be read,
// memory runs out, a named pipe has no writer, or the compressed data is
// damaged or cut short.
// The first raw_bytes(head, n, room) bytes of the text, judged from its
// first n (copied_format_head, or all when it is shorter) and the room the
// copy has, are kept as they stand, for formats that are not read as lines.
struct text_head {
  unsigned char bytes[4];
  size_t size;
};
int copy_to_memory(int fd,
                   unsigned long long (*raw_bytes)(const unsigned char *head,
                                                   size_t n,
                                                   unsigned long long room),
                   text_head *head, const char **why, read_status *failure);

// The text of an open file for one pass: the whole of a regular file,
// mapped read-only, or (text nullptr) nothing mapped, and the pass reads fd
// in blocks.
struct file_text {
  int fd;
  const char *text;
  size_t size;
  const char *kept;  // the mapped pages from here on are still held
};

// Runs pass(text, state) once over the open file fd. A regular file is
// mapped; if it shrinks while it is mapped, the first look past its new end
// raises SIGBUS, which ends the pass at once as PASS_SHRUNK, so nothing the
// pass holds may need destroying. Other files (a pipe) are not mapped, nor
// is any file with the fast paths off.
pass_end run_over_file(int fd, pass_end (*pass)(file_text *text, void *state),
                       void *state);

// Mapped text is prefaulted and released a stretch at a time: the process
// never holds more than two stretches of the file (the page cache keeps
// it).
inline const size_t mapped_stretch = size_t(4) << 20;

// Prefaults the stretch of the mapped text that starts at from, in one call
// rather than a page fault every few pages as the reading reaches them.
void prefault_text(const file_text *text, const char *from);

// Once p is a stretch past the pages still held, releases those before p
// and prefaults the next stretch.
void release_text_behind(file_text *text, const char *p);

// The pages from p on may be held again (a reader faults back in what was
// released): the next release starts from the page of p.
void hold_text_from(file_text *text, const char *p);

MESHLARK_END_NAMESPACE
