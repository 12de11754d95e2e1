// SPDX-License-Identifier: MIT
// The bytes of one pass over a file, front to back, for the readers of
// binary formats and of formats read word by word: through the mapping
// when there is one, else read in blocks. Knows no grammar.
#pragma once

#include <cstddef>

#include "model/bytes_in/file_reading.h"
#include "normals/fast_paths.h"

MESHLARK_BEGIN_NAMESPACE

// The longest word next_word gives; a longer one is cut there and said so.
inline const size_t longest_word = 4096;

// The bytes at hand are [p, end). A mapped file is given a stretch at a
// time, so that the pages behind are released as the reading goes on; a
// file that is not mapped is read into block, whose tail carries over.
struct byte_stream {
  file_text *file;
  const char *p;
  const char *end;
  char *block;
  size_t block_size;
  const char *origin;      // a byte at hand or before it, and
  long long origin_offset;  // its offset in the file
  long long line;   // line feeds next_word and skip_line have passed, plus 1
  bool read_all;    // nothing is left to read in beyond end
  int error;        // errno of a read that failed, else 0
};

// Starts at the file's first byte. block (block_size bytes, at least twice
// longest_word) is used only when the file is not mapped.
void start_byte_stream(byte_stream *s, file_text *file, char *block,
                       size_t block_size);

// Brings at least n bytes to hand at s->p (n at most half the block), or
// all that are left when fewer are: returns how many are at hand. A read
// that fails ends the bytes, with its errno in s->error.
size_t refill_bytes(byte_stream *s, size_t n);

inline size_t bytes_at_hand(byte_stream *s, size_t n) {
  size_t have = size_t(s->end - s->p);
  return have >= n ? have : refill_bytes(s, n);
}

// The file offset of s->p.
inline long long stream_offset(const byte_stream *s) {
  return s->origin_offset + (s->p - s->origin);
}

// One word: bytes that are not white space (is_blank's), on line line.
struct word {
  const char *begin;
  const char *end;
  long long line;
  bool cut;  // longer than longest_word: only its first bytes are here
};

// Skips white space, counting line feeds, and gives the next word, valid
// until the next call; false when the bytes end first.
bool next_word_at_edge(byte_stream *s, word *w);

// White space as the C locale's isspace tells it.
inline bool is_space_byte(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// The same; inline for the common word, which lies with the blank after it
// among the bytes at hand: ASCII models are mostly short words, and a call
// a word cost the STL reader about a tenth of its time.
inline bool next_word(byte_stream *s, word *w) {
  const char *p = s->p, *end = s->end;
  long long line = s->line;
  while (p < end && is_space_byte(*p)) {
    line += *p == '\n';
    p++;
  }
  const char *q = p;
  while (q < end && !is_space_byte(*q)) {
    q++;
  }
  if (q == end || size_t(q - p) > longest_word) {
    return next_word_at_edge(s, w);
  }
  s->line = line;
  w->begin = p;
  w->end = q;
  w->line = line;
  w->cut = false;
  s->p = q;
  return true;
}

// Skips the rest of the line, its line feed included.
void skip_line(byte_stream *s);

// Whether the word is exactly text.
bool word_is(const word &w, const char *text);

MESHLARK_END_NAMESPACE
