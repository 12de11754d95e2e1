// SPDX-License-Identifier: MIT
// The bytes of one pass, a stretch of the mapping or a block at a time, and
// the words of a text read among them.
#include "model/bytes_in/byte_stream.h"

#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>

MESHLARK_BEGIN_NAMESPACE

void start_byte_stream(byte_stream *s, file_text *file, char *block,
                       size_t block_size) {
  assert(block_size >= 2 * longest_word);
  s->file = file;
  s->block = block;
  s->block_size = block_size;
  s->line = 1;
  s->error = 0;
  s->origin_offset = 0;
  if (file->text != nullptr) {
    s->p = s->origin = file->text;
    s->end = file->text;
    s->read_all = false;
    prefault_text(file, file->text);
  } else {
    s->p = s->origin = s->end = block;
    s->read_all = false;
  }
}

size_t refill_bytes(byte_stream *s, size_t n) {
  assert(n <= s->block_size / 2);
  if (s->file->text != nullptr) {
    // The next stretch of the mapping; what lies a stretch behind is
    // released.
    const char *file_end = s->file->text + s->file->size;
    release_text_behind(s->file, s->p);
    size_t left = size_t(file_end - s->p);
    // A stretch is far more than the n asked for.
    s->end = s->p + (left < mapped_stretch ? left : mapped_stretch);
    s->read_all = s->end == file_end;
    return size_t(s->end - s->p);
  }
  // The bytes at hand move to the block's start and more are read after
  // them until n are there or the file ends.
  size_t have = size_t(s->end - s->p);
  s->origin_offset += s->p - s->origin;
  std::memmove(s->block, s->p, have);
  s->p = s->origin = s->block;
  s->end = s->block + have;
  while (have < n && !s->read_all) {
    ssize_t got = read(s->file->fd, s->block + have, s->block_size - have);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      s->error = errno;
      s->read_all = true;
      break;
    }
    s->read_all = got == 0;
    have += size_t(got);
    s->end = s->block + have;
  }
  return have;
}

static bool is_space(char c) { return is_space_byte(c); }

bool next_word_at_edge(byte_stream *s, word *w) {
  for (;;) {
    while (s->p < s->end && is_space(*s->p)) {
      s->line += *s->p == '\n';
      s->p++;
    }
    if (s->p < s->end) {
      break;
    }
    if (refill_bytes(s, 1) == 0) {
      return false;
    }
  }
  // The word's bytes are brought to hand together: its end, or one byte
  // past the longest word, must be at hand.
  size_t k = 0;
  for (;;) {
    const char *q = s->p + k;
    while (q < s->end && !is_space(*q)) {
      q++;
    }
    k = size_t(q - s->p);
    if (q < s->end || k > longest_word) {
      break;
    }
    if (refill_bytes(s, k + 1) <= k) {
      break;  // the bytes end with the word
    }
  }
  w->cut = k > longest_word;
  if (w->cut) {
    k = longest_word;
  }
  w->begin = s->p;
  w->end = s->p + k;
  w->line = s->line;
  s->p += k;
  return true;
}

void skip_line(byte_stream *s) {
  for (;;) {
    auto *nl =
        static_cast<const char *>(std::memchr(s->p, '\n', size_t(s->end - s->p)));
    if (nl != nullptr) {
      s->p = nl + 1;
      s->line++;
      return;
    }
    s->p = s->end;
    if (refill_bytes(s, 1) == 0) {
      return;
    }
  }
}

bool word_is(const word &w, const char *text) {
  size_t n = std::strlen(text);
  return size_t(w.end - w.begin) == n && std::memcmp(w.begin, text, n) == 0;
}

MESHLARK_END_NAMESPACE
