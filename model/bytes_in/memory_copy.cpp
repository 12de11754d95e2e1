// SPDX-License-Identifier: MIT
// The copy in memory of a pipe, a named pipe or a compressed file: the
// source read a block at a time, the wait for a pipe's writer, the text's
// first bytes kept as they stand and the rest filtered, the flush into the
// memory file.
#include "model/bytes_in/file_reading.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "model/bytes_in/copy_parts.h"
#include "normals/fast_paths.h"

MESHLARK_BEGIN_NAMESPACE

static unsigned long long text_limit = 0;

void set_text_limit(unsigned long long bytes) { text_limit = bytes; }

bool flush_copy(memory_copy *c) {
  if (c->used > c->room - c->written) {
    c->failed = true;
    return false;
  }
  for (size_t done = 0; done < c->used;) {
    ssize_t wrote = write(c->fd, c->out + done, c->used - done);
    if (wrote < 0 && errno == EINTR) {
      continue;
    }
    if (wrote <= 0) {
      c->failed = true;
      return false;
    }
    done += size_t(wrote);
  }
  c->written += c->used;
  c->used = 0;
  return true;
}

// Gives [p, end) to the filter, or to the copy as it stands.
static void filter_text(text_to_copy *t, const char *p, const char *end) {
  if (t->filter == nullptr) {
    put_in_copy(t->copy, p, size_t(end - p));
  } else {
    t->filter->take(t->filter->state, t->copy, p, end);
  }
}

// The first bytes are looked at once there are four, or the text ended.
static void finish_head(text_to_copy *t) {
  t->head_done = true;
  bool bom = t->head_size >= 3 && std::memcmp(t->head, "\xEF\xBB\xBF", 3) == 0;
  const char *h = reinterpret_cast<const char *>(t->head);
  if (bom) {
    // Kept, so that the first line reads as in the file: the walk over the
    // lines leaves out one mark, and a second one is then part of the line.
    put_in_copy(t->copy, h, 3);
  }
  filter_text(t, h + (bom ? 3 : 0), h + t->head_size);
}

// Gives the text [p, end) on, once its first four bytes are looked at.
static void pass_head(text_to_copy *t, const char *p, const char *end) {
  while (!t->head_done && t->head_size < 4 && p < end) {
    t->head[t->head_size++] = static_cast<unsigned char>(*p++);
  }
  if (!t->head_done && t->head_size == 4) {
    finish_head(t);
  }
  if (t->head_done) {
    filter_text(t, p, end);
  }
}

static void judge_raw(text_to_copy *t) {
  t->raw_judged = true;
  if (t->raw_bytes == nullptr) {
    return;
  }
  size_t n =
      t->seen < copied_format_head ? size_t(t->seen) : copied_format_head;
  unsigned long long raw = t->raw_bytes(t->first_bytes, n, t->copy->room);
  t->raw_until = raw > t->raw_until ? raw : t->raw_until;
}

void copy_text(text_to_copy *t, const char *p, const char *end) {
  memory_copy *c = t->copy;
  // Counted before it is taken: a compressed text's size is known only as
  // it comes, and a small file may hold a huge one.
  if (text_limit != 0 &&
      (unsigned long long)(end - p) > text_limit - t->seen) {
    t->too_long = true;
    return;
  }
  while (p < end && t->seen < t->raw_until) {
    unsigned long long left = t->raw_until - t->seen;
    size_t k =
        left < (unsigned long long)(end - p) ? size_t(left) : size_t(end - p);
    if (t->seen < copied_format_head) {
      size_t f = copied_format_head - size_t(t->seen);
      std::memcpy(t->first_bytes + t->seen, p, f < k ? f : k);
    }
    add_to_copy(c, p, k);
    c->quiet = true;
    pass_head(t, p, p + k);
    c->quiet = false;
    t->seen += k;
    p += k;
    // Bytes the filter holds back until it sees the next are in already:
    // that byte is kept as it stands too.
    if (t->seen == t->raw_until && t->filter != nullptr &&
        t->filter->holds_back(t->filter->state)) {
      t->raw_until++;
    }
    if (!t->raw_judged && t->seen >= copied_format_head) {
      judge_raw(t);
    }
  }
  t->seen += (unsigned long long)(end - p);
  pass_head(t, p, end);
}

namespace {

// The source's bytes on their way into the copy: the first two tell
// whether the text comes compressed.
struct source_bytes {
  text_to_copy *text;
  gzip_stream gzip;  // made when the text is compressed
  unsigned char magic[2];
  size_t magic_size;
  bool decided;
};

// Takes the block [p, end) of the source, empty at its end, into the copy,
// decompressed when the text is; false when the copy takes no more or the
// data is damaged.
bool take_source_block(source_bytes *s, const unsigned char *p,
                       const unsigned char *end) {
  memory_copy *c = s->text->copy;
  bool at_end = p == end;
  while (!s->decided && s->magic_size < 2 && p < end) {
    s->magic[s->magic_size++] = *p++;
  }
  bool fine = true;
  if (!s->decided && (s->magic_size == 2 || at_end)) {
    s->decided = true;
    if (s->magic_size == 2 && gzip_magic(s->magic)) {
      s->gzip = start_gzip();
      c->failed = s->gzip == nullptr;
    }
    if (s->gzip != nullptr) {
      fine = inflate_into_copy(s->text, s->gzip.get(), s->magic, s->magic_size);
    } else if (!c->failed) {
      auto *m = reinterpret_cast<const char *>(s->magic);
      copy_text(s->text, m, m + s->magic_size);
    }
  }
  if (s->decided && fine && !c->failed) {
    if (s->gzip != nullptr) {
      fine = inflate_into_copy(s->text, s->gzip.get(), p, size_t(end - p));
    } else {
      copy_text(s->text, reinterpret_cast<const char *>(p),
                reinterpret_cast<const char *>(end));
    }
  }
  return fine && !c->failed && !s->text->too_long;
}

// After the first read of a file opened without waiting, which gave got:
// nothing at all, at once, means no writer yet, or one that wrote nothing
// and left (which the wait below sees at once: an empty text). A writer
// that comes within a second is waited for as usual; past that the pipe has
// none. Later reads wait. nullptr, or why the file cannot be read.
const char *wait_for_writer(int fd, ssize_t got) {
  struct stat st;
  if (got == 0 && fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
    // A signal ends the wait early; it is no writer.
    pollfd writer = {fd, POLLIN, 0};
    int ready;
    do {
      ready = poll(&writer, 1, 1000);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
      return ready == 0 ? "a pipe without a writer; nothing to read"
                        : std::strerror(errno);
    }
  }
  // From here on each read waits for the writer.
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    return std::strerror(errno);
  }
  return nullptr;
}

const size_t source_block = size_t(1) << 16;

// Reads the open file fd to its end, a block at a time into the copy.
// nullptr when it was read to its end or the copy stopped taking (memory,
// damage: told by the copy and the gzip stream); else why it cannot be read.
const char *read_source(int fd, char *block, source_bytes *s) {
  bool first_read = true;
  for (;;) {
    ssize_t got = read(fd, block, source_block);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    int error = errno;
    if (first_read) {
      first_read = false;
      if (const char *why = wait_for_writer(fd, got)) {
        return why;
      }
      if (got == 0 || (got < 0 && error == EAGAIN)) {
        continue;
      }
    }
    if (got < 0) {
      return std::strerror(error);
    }
    auto *p = reinterpret_cast<const unsigned char *>(block);
    if (!take_source_block(s, p, p + got) || got == 0) {
      return nullptr;
    }
  }
}

}  // namespace

int copy_to_memory(int fd, raw_bytes_judge raw_bytes, const copy_filter *filter,
                   text_head *head, const char **why, copy_failure *failure) {
  head->size = 0;
  *failure = COPY_NO_MEMORY;
  auto c = std::unique_ptr<memory_copy>(new (std::nothrow) memory_copy);
  auto block = std::unique_ptr<char[]>(new (std::nothrow) char[source_block]);
  if (c == nullptr || block == nullptr) {
    *why = "out of memory";
    return -1;
  }
  c->used = 0;
  c->written = 0;
  c->room = copy_room();
  c->failed = false;
  c->quiet = false;
  c->fd = memfd_create("meshlark-model", MFD_CLOEXEC);
  if (c->fd < 0) {
    *why = std::strerror(errno);
    *failure = COPY_UNREADABLE;
    return -1;
  }
  text_to_copy text = {c.get(), filter, raw_bytes, 0,    copied_format_head,
                       false,   {},     {},        0,    false,
                       false};
  source_bytes source = {&text, nullptr, {}, 0, false};
  const char *unread = read_source(fd, block.get(), &source);
  const gzip_state *g = source.gzip.get();
  if (unread != nullptr) {
    *why = unread;
    *failure = COPY_UNREADABLE;
  } else if (text.too_long) {
    static char too_long[120];
    std::snprintf(too_long, sizeof too_long,
                  "more than %llu MB of text; too large to read",
                  text_limit >> 20);
    *why = too_long;
    *failure = COPY_TOO_LARGE;
  } else if (g != nullptr && !c->failed &&
             (g->damage != nullptr || !g->member_done)) {
    *why = damage_told(g);
    *failure = COPY_DAMAGED;
  } else {
    // A text that ends among the bytes kept as they stand has all of it in.
    c->quiet = text.seen <= text.raw_until;
    if (!c->failed && !text.head_done) {
      finish_head(&text);
    }
    if (filter != nullptr) {
      filter->finish(filter->state, c.get());
    }
    if (!c->failed && flush_copy(c.get()) && lseek(c->fd, 0, SEEK_SET) == 0) {
      std::memcpy(head->bytes, text.head, text.head_size);
      head->size = text.head_size;
      return c->fd;
    }
    *why = "out of memory";
  }
  close(c->fd);
  return -1;
}

MESHLARK_END_NAMESPACE
