// SPDX-License-Identifier: MIT
// Opening a model file for a pass, and its mapping with the SIGBUS guard,
// the prefault ahead and the release behind; the copy in memory of a pipe
// or a compressed file.
#include "model/bytes_in/file_reading.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "model/obj_grammar/line_kinds.h"
#include "normals/fast_paths.h"

MESHLARK_BEGIN_NAMESPACE

int open_model_file(const char *fname, const char **why) {
  int fd = open(fname, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *why = std::strerror(errno);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) == 0 &&
      (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISSOCK(st.st_mode))) {
    close(fd);
    *why = "not a regular file";
    return -1;
  }
#ifdef POSIX_FADV_SEQUENTIAL
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  return fd;
}

static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));

// Where the SIGBUS handler jumps back to: the mapped pass under way.
static sigjmp_buf *bus_return;

static void on_bus(int) { siglongjmp(*bus_return, 1); }

pass_end run_over_file(int fd, pass_end (*pass)(file_text *text, void *state),
                       void *state) {
  file_text t = {fd, nullptr, 0, nullptr};
  // The mapping is a fast path: the reference reads every file in blocks.
  struct stat st;
  if (!MESHLARK_FAST_PATHS || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size <= 0 || uint64_t(st.st_size) > SIZE_MAX) {
    return pass(&t, state);
  }
  size_t size = size_t(st.st_size);
  void *map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) {
    return pass(&t, state);
  }
  madvise(map, size, MADV_SEQUENTIAL);
  t.text = static_cast<const char *>(map);
  t.size = size;
  t.kept = t.text;
  sigjmp_buf jump;
  struct sigaction bus = {}, before = {};
  bus.sa_handler = on_bus;
  sigemptyset(&bus.sa_mask);
  volatile pass_end how = PASS_SHRUNK;
  if (sigsetjmp(jump, 1) == 0) {
    bus_return = &jump;
    sigaction(SIGBUS, &bus, &before);
    how = pass(&t, state);
  }
  sigaction(SIGBUS, &before, nullptr);
  bus_return = nullptr;
  munmap(map, size);
  return how;
}

void prefault_text(const file_text *text, const char *from) {
#ifdef MADV_POPULATE_READ
  auto *a = reinterpret_cast<char *>(uintptr_t(from) & ~(page - 1));
  size_t n = size_t(text->text + text->size - a);
  if (n > mapped_stretch) {
    n = mapped_stretch;
  }
  madvise(a, n, MADV_POPULATE_READ);
#else
  (void)text;
  (void)from;  // faulted in as the reading reaches it
#endif
}

void release_text_behind(file_text *text, const char *p) {
  if (size_t(p - text->kept) < mapped_stretch) {
    return;
  }
  auto *done = reinterpret_cast<char *>(uintptr_t(p) & ~(page - 1));
  madvise(const_cast<char *>(text->kept), size_t(done - text->kept),
          MADV_DONTNEED);
  text->kept = done;
  prefault_text(text, done);
}

void hold_text_from(file_text *text, const char *p) {
  auto *from = reinterpret_cast<const char *>(uintptr_t(p) & ~(page - 1));
  if (from < text->kept) {
    text->kept = from;
  }
}

int text_width(const unsigned char *b, size_t n) {
  if (n >= 4 && ((b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF) ||
                 (b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) ||
                 ((b[0] == 0) != (b[3] == 0) && b[1] == 0 && b[2] == 0))) {
    return 32;
  }
  if (n >= 2 &&
      ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
    return 16;
  }
  if (n >= 4 && (b[0] == 0) != (b[1] == 0) && (b[0] == 0) == (b[2] == 0) &&
      (b[1] == 0) == (b[3] == 0)) {
    return 16;
  }
  return 8;
}

bool is_compressed(int fd) {
  unsigned char magic[2];
  return pread(fd, magic, sizeof magic, 0) == 2 && magic[0] == 0x1F &&
         magic[1] == 0x8B;
}

// A small /proc file's text, NUL-terminated; empty when it does not open.
struct proc_text {
  char text[8192];
};

static void read_proc(const char *path, proc_text *t) {
  size_t got = 0;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  for (ssize_t n;
       fd >= 0 && got < sizeof t->text - 1 &&
       (n = read(fd, t->text + got, sizeof t->text - 1 - got)) != 0;) {
    if (n < 0 && errno != EINTR) {
      break;
    }
    got += n > 0 ? size_t(n) : 0;
  }
  if (fd >= 0) {
    close(fd);
  }
  t->text[got] = '\0';
}

// The number of a "Key:  N kB" line, in bytes; -1 when there is none.
static long long proc_bytes(const proc_text *t, const char *key) {
  size_t k = std::strlen(key);
  for (const char *line = t->text; *line != '\0';) {
    if (std::strncmp(line, key, k) == 0 && line[k] == ':') {
      return std::strtoll(line + k + 1, nullptr, 10) * 1024;
    }
    const char *nl = std::strchr(line, '\n');
    if (nl == nullptr) {
      break;
    }
    line = nl + 1;
  }
  return -1;
}

// What a resource limit leaves beside the used bytes the process holds.
static size_t limit_room(int resource, long long used) {
  struct rlimit limit;
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      used < 0) {
    return SIZE_MAX;
  }
  if (limit.rlim_cur <= rlim_t(used)) {
    return 0;
  }
  rlim_t left = limit.rlim_cur - rlim_t(used);
  return left < SIZE_MAX ? size_t(left) : SIZE_MAX;
}

static size_t copy_bound = 0;

void set_copy_bound(size_t bytes) { copy_bound = bytes; }

size_t copy_room() {
  // The copy lives in a memory file, which neither limit sees: it is
  // counted against them here as if it were allocated.
  proc_text t;
  read_proc("/proc/self/status", &t);
  size_t room = limit_room(RLIMIT_AS, proc_bytes(&t, "VmSize"));
  size_t data = limit_room(RLIMIT_DATA, proc_bytes(&t, "VmData"));
  room = data < room ? data : room;
  read_proc("/proc/meminfo", &t);
  long long available = proc_bytes(&t, "MemAvailable");
  if (available >= 0 && uint64_t(available) < room) {
    room = size_t(available);
  }
  if (copy_bound != 0 && copy_bound < room) {
    room = copy_bound;
  }
  return room;
}

namespace {

// The copy of a pipe under way: the kept bytes gathered in out and written
// to the memory file fd a block at a time, no more than room in all.
struct copy_state {
  // The text's first line is kept as it stands, up to copied_head bytes,
  // so that the reader looks at the same start as in the file itself.
  size_t head_left = copied_head;
  bool muted = false;  // put() takes nothing: the head is in already
  // The text's first bytes are kept as they stand, raw_until of them, so
  // that a binary format reads as it is: how many is judged by raw_bytes
  // from the first format_bytes of them. The filter runs over them all the
  // same, quiet, so that it goes on where they end.
  unsigned long long seen = 0;
  unsigned long long raw_until;
  bool quiet = false;
  bool raw_judged = false;
  unsigned long long (*raw_bytes)(const unsigned char *head, size_t n,
                                  unsigned long long room);
  unsigned char first_bytes[copied_format_head];
  int fd;
  char out[size_t(1) << 16];
  size_t used;
  size_t written;
  size_t room;
  bool failed;  // the memory file took no more: out of memory
  // Where the copy stands in the current line.
  enum { LINE_START, AFTER_V, KEEP, INDENT, DROP } at;
  // The text's first bytes, held back until there are four, for the
  // byte-order mark and for the caller, which tells the text's width.
  unsigned char head[4];
  size_t head_size;
  bool head_done;
};

bool flush_copy(copy_state *c) {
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

// Puts the bytes [p, p + n) into the copy.
void put_kept(copy_state *c, const char *p, size_t n) {
  while (n > 0 && !c->failed) {
    size_t room = sizeof c->out - c->used;
    size_t k = n < room ? n : room;
    std::memcpy(c->out + c->used, p, k);
    c->used += k;
    p += k;
    n -= k;
    if (c->used == sizeof c->out) {
      flush_copy(c);
    }
  }
}

// Puts bytes the filter keeps, unless they are in already.
void put(copy_state *c, const char *p, size_t n) {
  if (!c->muted && !c->quiet) {
    put_kept(c, p, n);
  }
}

void copy_lines(copy_state *c, const char *p, const char *end);

// Copies the bytes [p, end) as the lines they belong to are kept.
void copy_bytes(copy_state *c, const char *p, const char *end) {
  while (c->head_left > 0 && p < end) {
    size_t n = c->head_left < size_t(end - p) ? c->head_left : size_t(end - p);
    auto *nl = static_cast<const char *>(std::memchr(p, '\n', n));
    size_t k = nl != nullptr ? size_t(nl - p) + 1 : n;
    put(c, p, k);
    c->muted = true;
    copy_lines(c, p, p + k);
    c->muted = false;
    c->head_left = nl != nullptr ? 0 : c->head_left - k;
    p += k;
  }
  copy_lines(c, p, end);
}

void copy_lines(copy_state *c, const char *p, const char *end) {
  while (p < end) {
    switch (c->at) {
    case copy_state::LINE_START:
      if (kind_needs_second(*p)) {
        c->at = copy_state::AFTER_V;
        p++;
        break;
      }
      switch (kind_of_line(*p, '\0')) {
      // "l" and "p" elements are not drawn, but counted.
      case LINE_FACE:
      case LINE_ELEMENT: c->at = copy_state::KEEP; break;
      case LINE_INDENTED: c->at = copy_state::INDENT; break;
      default: c->at = copy_state::DROP; break;
      }
      break;
    case copy_state::AFTER_V:
      // A "vt" line is read by no pass.
      if (kind_of_line('v', *p) == LINE_IGNORED) {
        c->at = copy_state::DROP;
      } else {
        put(c, "v", 1);
        c->at = copy_state::KEEP;
      }
      break;
    case copy_state::KEEP: {
      auto *nl =
          static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
      const char *to = nl != nullptr ? nl + 1 : end;
      put(c, p, size_t(to - p));
      p = to;
      if (nl != nullptr) {
        c->at = copy_state::LINE_START;
      }
      break;
    }
    case copy_state::INDENT:
      // Ignored, but told when a kind letter follows the white space.
      while (p < end && (*p == ' ' || *p == '\t')) {
        p++;
      }
      if (p < end) {
        if (is_kind_letter(*p)) {
          char told[2] = {' ', *p++};
          put(c, told, 2);
        }
        c->at = copy_state::DROP;
      }
      break;
    case copy_state::DROP: {
      auto *nl =
          static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
      if (nl == nullptr) {
        p = end;
      } else {
        put(c, "\n", 1);
        p = nl + 1;
        c->at = copy_state::LINE_START;
      }
      break;
    }
    }
  }
}

// The first bytes are looked at once there are four, or the text ended.
void finish_head(copy_state *c) {
  c->head_done = true;
  bool bom = c->head_size >= 3 && std::memcmp(c->head, "\xEF\xBB\xBF", 3) == 0;
  const char *h = reinterpret_cast<const char *>(c->head);
  if (bom) {
    // Kept, so that the first line reads as in the file: the walk over the
    // lines leaves out one mark, and a second one is then part of the line.
    put(c, h, 3);
  }
  copy_bytes(c, h + (bom ? 3 : 0), h + c->head_size);
}

// Filters the text [p, end), read from the file or decompressed.
void filter_text(copy_state *c, const char *p, const char *end) {
  while (!c->head_done && c->head_size < 4 && p < end) {
    c->head[c->head_size++] = static_cast<unsigned char>(*p++);
  }
  if (!c->head_done && c->head_size == 4) {
    finish_head(c);
  }
  if (c->head_done) {
    copy_bytes(c, p, end);
  }
}

void judge_raw(copy_state *c) {
  c->raw_judged = true;
  size_t n = c->seen < copied_format_head ? size_t(c->seen) : copied_format_head;
  unsigned long long raw = c->raw_bytes(c->first_bytes, n, c->room);
  c->raw_until = raw > c->raw_until ? raw : c->raw_until;
}

// Copies the text [p, end), read from the file or decompressed: the first
// bytes as they stand, the rest filtered.
void take_text(copy_state *c, const char *p, const char *end) {
  while (p < end && c->seen < c->raw_until) {
    unsigned long long left = c->raw_until - c->seen;
    size_t k = left < (unsigned long long)(end - p) ? size_t(left)
                                                    : size_t(end - p);
    if (c->seen < copied_format_head) {
      size_t f = copied_format_head - size_t(c->seen);
      std::memcpy(c->first_bytes + c->seen, p, f < k ? f : k);
    }
    put_kept(c, p, k);
    c->quiet = true;
    filter_text(c, p, p + k);
    c->quiet = false;
    c->seen += k;
    p += k;
    // A "v" the filter holds back until it sees the next byte is in
    // already: that byte is kept as it stands too.
    if (c->seen == c->raw_until && c->at == copy_state::AFTER_V) {
      c->raw_until++;
    }
    if (!c->raw_judged && c->seen >= copied_format_head) {
      judge_raw(c);
    }
  }
  c->seen += (unsigned long long)(end - p);
  filter_text(c, p, end);
}

// A gzip stream under way: one member after another, each decompressed
// into the copy as its bytes come.
struct gzip_state {
  z_stream z;
  bool member_done;    // the last member ended; more bytes begin another
  const char *damage;  // zlib's word on damaged data, or nullptr
  unsigned char out[size_t(1) << 16];
};

// Decompresses the bytes [p, p + n) into the copy; false when the data is
// damaged (told in g->damage) or the copy took no more.
bool inflate_bytes(copy_state *c, gzip_state *g, const unsigned char *p,
                   size_t n) {
  g->z.next_in = const_cast<unsigned char *>(p);
  g->z.avail_in = unsigned(n);
  for (;;) {
    if (g->member_done) {
      if (g->z.avail_in == 0) {
        return true;
      }
      inflateReset(&g->z);
      g->member_done = false;
    }
    g->z.next_out = g->out;
    g->z.avail_out = sizeof g->out;
    int got = inflate(&g->z, Z_NO_FLUSH);
    auto *text = reinterpret_cast<const char *>(g->out);
    take_text(c, text, text + (sizeof g->out - g->z.avail_out));
    if (c->failed) {
      return false;
    }
    if (got == Z_STREAM_END) {
      g->member_done = true;
    } else if (got == Z_MEM_ERROR) {
      c->failed = true;
      return false;
    } else if (got != Z_OK && (got != Z_BUF_ERROR || g->z.avail_in != 0)) {
      g->damage = g->z.msg != nullptr ? g->z.msg : "unreadable data";
      return false;
    } else if (g->z.avail_in == 0 && g->z.avail_out != 0) {
      return true;  // all given was taken and all it gave is out
    }
  }
}

}  // namespace

int copy_to_memory(int fd,
                   unsigned long long (*raw_bytes)(const unsigned char *head,
                                                   size_t n,
                                                   unsigned long long room),
                   text_head *head, const char **why, read_status *failure) {
  head->size = 0;
  *failure = READ_NO_MEMORY;
  auto c = std::unique_ptr<copy_state>(new (std::nothrow) copy_state);
  auto block =
      std::unique_ptr<char[]>(new (std::nothrow) char[size_t(1) << 16]);
  if (c == nullptr || block == nullptr) {
    *why = "out of memory";
    return -1;
  }
  c->used = 0;
  c->written = 0;
  c->room = copy_room();
  c->failed = false;
  c->at = copy_state::LINE_START;
  c->head_size = 0;
  c->head_done = false;
  c->raw_until = copied_format_head;
  c->raw_bytes = raw_bytes;
  // The gzip state, made when the first two bytes are its magic.
  std::unique_ptr<gzip_state> g;
  struct inflate_end {
    gzip_state *g;
    ~inflate_end() {
      if (g != nullptr) {
        inflateEnd(&g->z);
      }
    }
  } ender{nullptr};
  unsigned char magic[2];
  size_t magic_size = 0;
  bool decided = false;
  c->fd = memfd_create("meshlark-model", MFD_CLOEXEC);
  if (c->fd < 0) {
    *why = std::strerror(errno);
    *failure = READ_UNREADABLE;
    return -1;
  }
  bool first_read = true;
  for (;;) {
    ssize_t got = read(fd, block.get(), size_t(1) << 16);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    int error = errno;
    if (first_read) {
      first_read = false;
      // Opened without waiting: nothing at all, at once, means no writer
      // yet, or one that wrote nothing and left (which the wait below sees
      // at once: an empty text). A writer that comes within a second is
      // waited for as usual; past that the pipe has none.
      struct stat st;
      if (got == 0 && fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
        // A signal ends the wait early; it is no writer.
        pollfd writer = {fd, POLLIN, 0};
        int ready;
        do {
          ready = poll(&writer, 1, 1000);
        } while (ready < 0 && errno == EINTR);
        if (ready <= 0) {
          *why = ready == 0 ? "a pipe without a writer; nothing to read"
                            : std::strerror(errno);
          *failure = READ_UNREADABLE;
          close(c->fd);
          return -1;
        }
      }
      // From here on each read waits for the writer.
      const int flags = fcntl(fd, F_GETFL);
      if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        *why = std::strerror(errno);
        *failure = READ_UNREADABLE;
        close(c->fd);
        return -1;
      }
      if (got == 0 || (got < 0 && error == EAGAIN)) {
        continue;
      }
    }
    if (got < 0) {
      *why = std::strerror(error);
      *failure = READ_UNREADABLE;
      close(c->fd);
      return -1;
    }
    auto *p = reinterpret_cast<const unsigned char *>(block.get());
    const unsigned char *end = p + got;
    // The first two bytes tell whether the text comes compressed.
    while (!decided && magic_size < 2 && p < end) {
      magic[magic_size++] = *p++;
    }
    bool fine = true;
    if (!decided && (magic_size == 2 || got == 0)) {
      decided = true;
      if (magic_size == 2 && magic[0] == 0x1F && magic[1] == 0x8B) {
        g.reset(new (std::nothrow) gzip_state);
        if (g != nullptr) {
          g->z = z_stream{};
          g->member_done = false;
          g->damage = nullptr;
          // 16 + 15: a gzip wrapper only, with the largest window.
          if (inflateInit2(&g->z, 16 + 15) == Z_OK) {
            ender.g = g.get();
          } else {
            g.reset();
          }
        }
        c->failed = g == nullptr;
      }
      if (g != nullptr) {
        fine = inflate_bytes(c.get(), g.get(), magic, magic_size);
      } else if (!c->failed) {
        auto *m = reinterpret_cast<const char *>(magic);
        take_text(c.get(), m, m + magic_size);
      }
    }
    if (decided && fine && !c->failed) {
      if (g != nullptr) {
        fine = inflate_bytes(c.get(), g.get(), p, size_t(end - p));
      } else {
        take_text(c.get(), reinterpret_cast<const char *>(p),
                  reinterpret_cast<const char *>(end));
      }
    }
    if (got == 0 || !fine || c->failed) {
      break;
    }
  }
  if (g != nullptr && !c->failed && (g->damage != nullptr || !g->member_done)) {
    static char damaged[200];
    if (g->damage != nullptr) {
      std::snprintf(damaged, sizeof damaged,
                    "the compressed data is damaged (%s); not read", g->damage);
      *why = damaged;
    } else {
      *why = "the compressed data is cut short; not read";
    }
    *failure = READ_DAMAGED;
    close(c->fd);
    return -1;
  }
  // A text that ends among the bytes kept as they stand has all of it in.
  c->quiet = c->seen <= c->raw_until;
  if (!c->failed && !c->head_done) {
    finish_head(c.get());
  }
  // A "v" that ends the text is kept, unless the first line, kept as it
  // stands, holds it already.
  if (c->at == copy_state::AFTER_V && c->head_left == 0) {
    put(c.get(), "v", 1);
  }
  if (c->failed || !flush_copy(c.get()) || lseek(c->fd, 0, SEEK_SET) != 0) {
    close(c->fd);
    *why = "out of memory";
    return -1;
  }
  std::memcpy(head->bytes, c->head, c->head_size);
  head->size = c->head_size;
  return c->fd;
}

MESHLARK_END_NAMESPACE
