// SPDX-License-Identifier: MIT
// Inflating a gzip text on its way into a copy in memory: one member after
// another, the zero padding after the last, the word on damaged data.
#include "model/bytes_in/copy_parts.h"

#include <zlib.h>

#include <cstdio>
#include <new>

#include "normals/fast_paths.h"

MESHLARK_BEGIN_NAMESPACE

gzip_stream start_gzip() {
  auto *g = new (std::nothrow) gzip_state;
  if (g == nullptr) {
    return nullptr;
  }
  g->z = z_stream{};
  g->member_done = false;
  g->padded = false;
  g->damage = nullptr;
  // 16 + 15: a gzip wrapper only, with the largest window.
  if (inflateInit2(&g->z, 16 + 15) != Z_OK) {
    delete g;
    return nullptr;
  }
  return gzip_stream(g);
}

bool inflate_into_copy(text_to_copy *t, gzip_state *g, const unsigned char *p,
                       size_t n) {
  g->z.next_in = const_cast<unsigned char *>(p);
  g->z.avail_in = unsigned(n);
  for (;;) {
    if (g->member_done) {
      // Zero bytes after a member are padding (to a block's end), which
      // gzip and zcat read past; a member after them is not looked for.
      while (g->z.avail_in > 0 && *g->z.next_in == 0) {
        g->z.next_in++;
        g->z.avail_in--;
        g->padded = true;
      }
      if (g->z.avail_in == 0) {
        return true;
      }
      if (g->padded) {
        g->damage = "data after the zero padding";
        return false;
      }
      inflateReset(&g->z);
      g->member_done = false;
    }
    g->z.next_out = g->out;
    g->z.avail_out = sizeof g->out;
    int got = inflate(&g->z, Z_NO_FLUSH);
    auto *text = reinterpret_cast<const char *>(g->out);
    copy_text(t, text, text + (sizeof g->out - g->z.avail_out));
    if (t->copy->failed || t->too_long) {
      return false;
    }
    if (got == Z_STREAM_END) {
      g->member_done = true;
    } else if (got == Z_MEM_ERROR) {
      t->copy->failed = true;
      return false;
    } else if (got != Z_OK && (got != Z_BUF_ERROR || g->z.avail_in != 0)) {
      g->damage = g->z.msg != nullptr ? g->z.msg : "unreadable data";
      return false;
    } else if (g->z.avail_in == 0 && g->z.avail_out != 0) {
      return true;  // all given was taken and all it gave is out
    }
  }
}

const char *damage_told(const gzip_state *g) {
  if (g->damage == nullptr) {
    return "the compressed data is cut short; not read";
  }
  static char damaged[200];
  std::snprintf(damaged, sizeof damaged,
                "the compressed data is damaged (%s); not read", g->damage);
  return damaged;
}

MESHLARK_END_NAMESPACE
