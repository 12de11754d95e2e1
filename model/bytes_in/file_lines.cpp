// SPDX-License-Identifier: MIT
// Walking the lines of a model file: of its mapped text, or of the blocks
// read from it.
#include "model/bytes_in/file_lines.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "model/bytes_in/bytes.h"
#include "normals/fast_paths.h"

MESHLARK_BEGIN_NAMESPACE

const char *past_bom(const char *p, const char *end) {
  return end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0 ? p + 3 : p;
}

void start_line_walk(line_walk *walk, file_text *file, char *block,
                     std::string *carry, line_is_read is_read) {
  walk->file = file;
  walk->block = block;
  walk->carry = carry;
  walk->is_read = is_read;
  walk->p = nullptr;
  walk->end = nullptr;
  walk->lines = 0;
  walk->first = true;
  walk->carry_given = false;
  walk->read_all = false;
  walk->how = PASS_DONE;
  carry->clear();
  if (file->text != nullptr) {
    walk->end = file->text + file->size;
    walk->p = past_bom(file->text, walk->end);
    walk->scan = walk->p;
    walk->newlines = 0;
    walk->first = false;
    prefault_text(file, file->text);
  }
}

static void add_line(line_walk *walk, line_batch *batch, const char *begin,
                     const char *end, const char *limit) {
  if (walk->first) {
    walk->first = false;
    begin = past_bom(begin, end);
  }
  batch->line[batch->count++] = {begin, end, limit};
  walk->lines++;
}

static const int batch_lines =
    int(sizeof(line_batch::line) / sizeof(line_batch::line[0]));

// Where the search for newlines in the mapped text stands: the bytes
// before scan are searched, and the newlines among them not yet given are
// bits of newlines; released tells that the search has released pages
// behind it. Kept in locals while a batch is made.
struct newline_search {
  const char *scan;
  uint64_t newlines;
  bool released;
};

#if MESHLARK_SSE2
// The newlines of the 64 bytes at p, one bit each.
static inline uint64_t newlines_of_64(const char *p) {
  return masks_of(p, 4, '\n', '\n').first;
}

// The fast path's search for the first newline at or after p, or nullptr:
// newlines found 64 bytes at a time, so a line of a few dozen characters
// costs a bit scan, not a call. p is past every newline handed out, and
// none is left behind it; the last bytes, fewer than 64, are searched by
// memchr. Inside a line of many stretches the pages behind are released as
// the search goes, as the search without SSE2 below does.
static inline const char *next_newline(newline_search *s, file_text *file,
                                       const char *p, const char *end) {
  while (s->newlines == 0) {
    if (end - s->scan < 64) {
      const char *from = p > s->scan ? p : s->scan;
      return static_cast<const char *>(
          std::memchr(from, '\n', size_t(end - from)));
    }
    if (size_t(s->scan - file->kept) >= mapped_stretch) {
      release_text_behind(file, s->scan);
      s->released = true;
    }
    s->newlines = newlines_of_64(s->scan);
    s->scan += 64;
  }
  const char *nl = s->scan - 64 + __builtin_ctzll(s->newlines);
  s->newlines &= s->newlines - 1;
  return nl;
}
#else
// The search of the mapped text without SSE2 (the reference never maps a
// file): the newline at or after p, or nullptr. Inside a line of many
// stretches the pages behind are released as the search goes, so one long
// line does not keep the whole of itself mapped; the reader of the line
// faults back in what it reads of it.
static const char *find_newline(file_text *file, const char *p, const char *end,
                                bool *released) {
  for (;;) {
    const char *to =
        size_t(end - p) > mapped_stretch ? p + mapped_stretch : end;
    auto *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(to - p)));
    if (nl != nullptr || to == end) {
      return nl;
    }
    p = to;
    release_text_behind(file, p);
    *released = true;
  }
}

static inline const char *next_newline(newline_search *s, file_text *file,
                                       const char *p, const char *end) {
  return find_newline(file, p, end, &s->released);
}
#endif

// The lines of the mapped text, a batch at a time. The pages of the batch
// before are released here, once it has been handled. A batch ends with a
// line whose search released pages: its handler faults back in what it
// reads of the lines, and those pages go with the next release, so a file
// of long lines is held a few stretches at a time as well.
static bool next_mapped_lines(line_walk *walk, line_batch *batch) {
  file_text *file = walk->file;
  release_text_behind(file, walk->p);
  const char *p = walk->p, *end = walk->end;
  newline_search search = {walk->scan, walk->newlines, false};
  // Lines counted by where the next goes rather than by a count of their
  // own, and the file in a local: fewer values to keep in registers over
  // the loop, which gives every line of the file.
  text_line *out = batch->line, *const full = batch->line + batch_lines;
  while (out < full && p < end) {
    const char *nl = next_newline(&search, file, p, end);
    if (nl == nullptr) {
      *out++ = {p, end, end};
      p = end;
      break;
    }
    *out++ = {p, nl, end};
    p = nl + 1;
    if (search.released) {
      break;
    }
  }
  int count = int(out - batch->line);
  // The next release starts from the batch's first line.
  hold_text_from(file, walk->p);
  walk->scan = search.scan;
  walk->newlines = search.newlines;
  walk->p = p;
  walk->lines += count;
  batch->count = count;
  return count > 0;
}

// Whether the line in carry is read, as far as its first bytes tell.
static bool carried_line_is_read(const line_walk *walk) {
  const std::string &carry = *walk->carry;
  size_t k = past_bom(carry.data(), carry.data() + carry.size()) - carry.data();
  if (walk->is_read == nullptr || carry.size() <= k) {
    return true;  // not known yet
  }
  // A second byte not yet there does not make a line unread.
  return walk->is_read(carry[k], carry.size() > k + 1 ? carry[k + 1] : '\0');
}

// Adds [p, e) to the line in carry, of which an unread line keeps only its
// first bytes; false when memory runs out.
static bool add_to_carry(const line_walk *walk, const char *p, const char *e) {
  std::string *carry = walk->carry;
  if (!carry->empty() && carry->size() >= unread_line_kept &&
      !carried_line_is_read(walk)) {
    return true;
  }
  try {
    carry->append(p, e);
    if (carry->size() > unread_line_kept && !carried_line_is_read(walk)) {
      carry->resize(unread_line_kept);
    }
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

ssize_t read_block(int fd, char *block) {
  for (;;) {
    ssize_t got = read(fd, block, block_size);
    if (got >= 0 || errno != EINTR) {
      return got;
    }
  }
}

// The lines of the blocks read from the file. A batch ends with its block,
// which the next read overwrites, and a line put together in carry is a
// batch of its own.
static bool next_block_lines(line_walk *walk, line_batch *batch) {
  std::string *carry = walk->carry;
  if (walk->carry_given) {
    walk->carry_given = false;
    carry->clear();
  }
  for (;;) {
    while (walk->p < walk->end && batch->count < batch_lines) {
      const char *p = walk->p;
      auto *nl = static_cast<const char *>(
          std::memchr(p, '\n', size_t(walk->end - p)));
      if (nl == nullptr) {
        carry->clear();
        if (!add_to_carry(walk, p, walk->end)) {
          walk->how = PASS_NO_MEMORY;
          return false;
        }
        walk->p = walk->end;
        break;
      }
      add_line(walk, batch, p, nl, walk->end);
      walk->p = nl + 1;
    }
    if (batch->count > 0) {
      return true;
    }
    if (walk->read_all) {
      if (carry->empty()) {
        return false;
      }
      // The last line, without a newline after it.
      const char *last = carry->data() + carry->size();
      add_line(walk, batch, carry->data(), last, last);
      walk->carry_given = true;
      return true;
    }
    ssize_t got = read_block(walk->file->fd, walk->block);
    if (got < 0) {
      walk->how = PASS_FAILED;
      return false;
    }
    if (got == 0) {
      walk->read_all = true;
      continue;
    }
    walk->p = walk->block;
    walk->end = walk->block + got;
    if (!carry->empty()) {
      auto *nl = static_cast<const char *>(
          std::memchr(walk->p, '\n', size_t(walk->end - walk->p)));
      if (!add_to_carry(walk, walk->p, nl != nullptr ? nl : walk->end)) {
        walk->how = PASS_NO_MEMORY;
        return false;
      }
      if (nl == nullptr) {
        walk->p = walk->end;
        continue;
      }
      walk->p = nl + 1;
      const char *last = carry->data() + carry->size();
      add_line(walk, batch, carry->data(), last, last);
      walk->carry_given = true;
      return true;
    }
  }
}

bool next_lines(line_walk *walk, line_batch *batch) {
  batch->count = 0;
  batch->first = walk->lines + 1;
  return walk->file->text != nullptr ? next_mapped_lines(walk, batch)
                                     : next_block_lines(walk, batch);
}

MESHLARK_END_NAMESPACE
