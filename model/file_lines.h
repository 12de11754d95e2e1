// The lines of a model file, handed one at a time to a pass of the reader.
// Internal to the reader; the tests drive it directly.
#pragma once

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>

#include "model/line_kinds.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// How a pass over the lines ended: all lines given, the handler asked to
// stop, a read failed (errno tells why), or the file shrank under a mapping.
enum pass_end { PASS_DONE, PASS_STOPPED, PASS_FAILED, PASS_SHRUNK };

// The file is read in large blocks. Every line goes whole to the handler,
// without its newline, however long it is: a line that runs over the end of
// a block is put together in carry, which grows to the longest such line.
inline const size_t block_size = size_t(1) << 18;

// Past a UTF-8 byte-order mark at p, which is no part of the first line.
inline const char *past_bom(const char *p, const char *end) {
  return end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0 ? p + 3 : p;
}

template <class Handle>
pass_end each_line(int fd, char *block, std::string *carry, Handle &&handle) {
  long long line = 0;
  bool first = true;
  carry->clear();
  auto give = [&](const char *p, const char *e, const char *limit) {
    if (first) {
      first = false;
      p = past_bom(p, e);
    }
    return handle(p, e, limit, ++line);
  };
  for (;;) {
    ssize_t got = read(fd, block, block_size);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      return PASS_FAILED;
    }
    if (got == 0) {
      break;
    }
    const char *p = block;
    const char *end = block + got;
    if (!carry->empty()) {
      auto *nl = static_cast<const char *>(std::memchr(p, '\n', end - p));
      if (nl == nullptr) {
        carry->append(p, end);
        continue;
      }
      carry->append(p, nl);
      if (!give(carry->data(), carry->data() + carry->size(),
                carry->data() + carry->size())) {
        return PASS_STOPPED;
      }
      carry->clear();
      p = nl + 1;
    }
    while (p < end) {
      auto *nl = static_cast<const char *>(std::memchr(p, '\n', end - p));
      if (nl == nullptr) {
        carry->assign(p, end);
        break;
      }
      if (!give(p, nl, end)) {
        return PASS_STOPPED;
      }
      p = nl + 1;
    }
  }
  if (!carry->empty() && !give(carry->data(), carry->data() + carry->size(),
                               carry->data() + carry->size())) {
    return PASS_STOPPED;
  }
  return PASS_DONE;
}

// A regular file is read through a read-only mapping instead: no copy of
// its text at all. The pages behind the reading position are let go every
// few megabytes (the page cache keeps them), so the process never holds more
// than two stretches of the file. A file that shrinks while it is mapped raises
// SIGBUS at the first page past its new end; the handler jumps back out of
// the pass, which then ends as PASS_SHRUNK. Nothing between the jump and its
// target owns anything that needs destroying.
inline const size_t mapped_stretch = size_t(4) << 20;
inline sigjmp_buf *bus_return;

// Maps the page-cache pages of the next stretch, [from, end) at most
// mapped_stretch long, in one call rather than a fault every few pages as
// the reading reaches them. A system without this advice faults them in.
inline void map_ahead(const char *from, const char *end, uintptr_t page) {
#ifdef MADV_POPULATE_READ
  auto *a = reinterpret_cast<char *>(uintptr_t(from) & ~(page - 1));
  size_t n = size_t(end - a);
  if (n > mapped_stretch) {
    n = mapped_stretch;
  }
  madvise(a, n, MADV_POPULATE_READ);
#else
  (void)from;
  (void)end;
  (void)page;
#endif
}

// Once the reading p is a stretch past the pages still mapped from *kept,
// lets those go (the page cache keeps them) and maps the next stretch ahead.
inline void release_behind(const char **kept, const char *p, const char *end,
                           uintptr_t page) {
  if (size_t(p - *kept) < mapped_stretch) {
    return;
  }
  auto *done = reinterpret_cast<char *>(uintptr_t(p) & ~(page - 1));
  madvise(const_cast<char *>(*kept), size_t(done - *kept), MADV_DONTNEED);
  *kept = done;
  map_ahead(done, end, page);
}

inline void on_bus(int) { siglongjmp(*bus_return, 1); }

// The newlines of a mapped text, found 64 bytes at a time, one bit each:
// a line of a few dozen characters costs a bit scan, not a call.
struct newline_finder {
  const char *next;  // where the next block of 64 starts
  uint64_t bits;     // the newlines of the block before next not handed out
  const char *end;
};

inline uint64_t newlines_of_64(const char *p) {
#ifdef __SSE2__
  const __m128i newline = _mm_set1_epi8('\n');
  uint64_t bits = 0;
  for (int i = 0; i < 4; i++) {
    __m128i chunk =
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i));
    bits |= uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, newline))))
            << (16 * i);
  }
  return bits;
#else
  uint64_t bits = 0;
  for (int i = 0; i < 64; i++) {
    bits |= uint64_t(p[i] == '\n') << i;
  }
  return bits;
#endif
}

// The first newline at or after p, or nullptr when there is none; p is
// past every newline handed out, and none is left behind it. The last
// bytes, fewer than a block, are searched by memchr.
inline const char *next_newline(newline_finder *f, const char *p) {
  while (f->bits == 0) {
    if (f->end - f->next < 64) {
      const char *from = p > f->next ? p : f->next;
      return static_cast<const char *>(
          std::memchr(from, '\n', size_t(f->end - from)));
    }
    f->bits = newlines_of_64(f->next);
    f->next += 64;
  }
  return f->next - 64 + __builtin_ctzll(f->bits);
}

// Hands the newline found last out.
inline void take_newline(newline_finder *f) { f->bits &= f->bits - 1; }

template <class Handle>
pass_end each_mapped_line(const char *text, size_t size, Handle &&handle) {
  const char *end = text + size;
  const char *p = past_bom(text, end);
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const char *kept = text;  // pages from here on are still mapped
  map_ahead(text, end, page);
  newline_finder finder = {p, 0, end};
  long long line = 0;
  while (p < end) {
    const char *nl = next_newline(&finder, p);
    const char *e = nl != nullptr ? nl : end;
    if (!handle(p, e, end, ++line)) {
      return PASS_STOPPED;
    }
    if (nl == nullptr) {
      break;
    }
    take_newline(&finder);
    p = nl + 1;
    release_behind(&kept, p, end, page);
  }
  return PASS_DONE;
}

// Counts the kinds of the lines of a mapped text a stretch at a time, each
// mapped ahead and let go behind as the line walk does.
inline pass_end count_mapped_kinds(const char *text, size_t size,
                                   line_kinds *n) {
  const char *end = text + size;
  const char *begin = past_bom(text, end);
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const char *kept = text;
  map_ahead(text, end, page);
  for (const char *p = begin; p < end;) {
    const char *to = size_t(end - p) > mapped_stretch ? p + mapped_stretch : end;
    count_line_kinds(begin, p, to, end, n);
    p = to;
    release_behind(&kept, p, end, page);
  }
  return PASS_DONE;
}

// Runs a pass over the open file fd: mapped(text, size) over the text of a
// regular file, mapped read-only and guarded as above, or blocks() for any
// other file (a pipe).
template <class Mapped, class Blocks>
pass_end over_file(int fd, Mapped &&mapped, Blocks &&blocks) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      uint64_t(st.st_size) > SIZE_MAX) {
    return blocks();
  }
  size_t size = size_t(st.st_size);
  void *map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) {
    return blocks();
  }
  madvise(map, size, MADV_SEQUENTIAL);
  sigjmp_buf jump;
  struct sigaction bus = {}, before = {};
  bus.sa_handler = on_bus;
  sigemptyset(&bus.sa_mask);
  volatile pass_end how = PASS_SHRUNK;
  if (sigsetjmp(jump, 1) == 0) {
    bus_return = &jump;
    sigaction(SIGBUS, &bus, &before);
    how = mapped(static_cast<const char *>(map), size);
  }
  sigaction(SIGBUS, &before, nullptr);
  bus_return = nullptr;
  munmap(map, size);
  return how;
}

// Gives every line of the open file fd to handle(begin, end, limit, number),
// in file order, numbered from 1, each without its newline; a UTF-8
// byte-order mark before the first line is no part of it. The memory from
// begin to limit (at or after end) is readable, so readers may look ahead.
// A regular file is mapped, any other file (a pipe) read in blocks of
// block_size into block, long lines put together in carry. Both roads give
// the same lines.
template <class Handle>
pass_end each_line_of(int fd, char *block, std::string *carry,
                      Handle &&handle) {
  return over_file(
      fd,
      [&](const char *text, size_t size) {
        return each_mapped_line(text, size, handle);
      },
      [&] { return each_line(fd, block, carry, handle); });
}

// Counts the kinds of the lines each_line_of would give into *n.
inline pass_end count_kinds_of(int fd, char *block, std::string *carry,
                               line_kinds *n) {
  return over_file(
      fd,
      [&](const char *text, size_t size) {
        return count_mapped_kinds(text, size, n);
      },
      [&] {
        return each_line(
            fd, block, carry,
            [&](const char *p, const char *e, const char *, long long) {
              count_line_kind(p < e ? p[0] : '\0', e - p > 1 ? p[1] : '\0', n);
              return true;
            });
      });
}
