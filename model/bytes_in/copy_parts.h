// SPDX-License-Identifier: MIT
// What the copy in memory (memory_copy.cpp) and its decompression
// (gzip_inflate.cpp) share: the text on its way into the copy and the gzip
// stream. Internal to bytes_in.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <memory>

#include "model/bytes_in/file_reading.h"
#include "normals/fast_paths.h"

MESHLARK_BEGIN_NAMESPACE

// The text on its way into the copy: its first bytes kept as they stand,
// raw_until of them, so that a binary format reads as it is (how many is
// judged by raw_bytes from the first copied_format_head of them); the
// filter runs over them all the same, quiet, so that it goes on where they
// end. The first four bytes are held back for the byte-order mark and for
// the caller, which tells the text's width from them.
struct text_to_copy {
  memory_copy *copy;
  const copy_filter *filter;  // nullptr: all of the text is kept
  raw_bytes_judge raw_bytes;  // nullptr: copied_format_head bytes
  unsigned long long seen;
  unsigned long long raw_until;
  bool raw_judged;
  unsigned char first_bytes[copied_format_head];
  unsigned char head[4];
  size_t head_size;
  bool head_done;
  bool too_long;  // the text, decompressed, is past text_limit
};

// Copies the text [p, end), read from the file or decompressed: the first
// bytes as they stand, the rest filtered; past text_limit, only
// t->too_long is set.
void copy_text(text_to_copy *t, const char *p, const char *end);

// A gzip stream under way: one member after another, each decompressed
// into the copy as its bytes come.
struct gzip_state {
  z_stream z;
  bool member_done;    // the last member ended; more bytes begin another
  bool padded;         // zero bytes came after it: nothing more may come
  const char *damage;  // zlib's word on damaged data, or nullptr
  unsigned char out[size_t(1) << 16];
};

struct gzip_end {
  void operator()(gzip_state *g) const {
    inflateEnd(&g->z);
    delete g;
  }
};

using gzip_stream = std::unique_ptr<gzip_state, gzip_end>;

// A gzip stream to decompress; nullptr when memory runs out.
gzip_stream start_gzip();

// Decompresses the bytes [p, p + n) into t's copy; false when the data is
// damaged (told in g->damage), the copy took no more or the text is past
// its limit.
bool inflate_into_copy(text_to_copy *t, gzip_state *g, const unsigned char *p,
                       size_t n);

// The message for a gzip stream that did not end well: cut short, or
// damaged with zlib's word. Kept in a static buffer.
const char *damage_told(const gzip_state *g);

MESHLARK_END_NAMESPACE
