// SPDX-License-Identifier: MIT
// Opening a model file for a pass, and its mapping with the SIGBUS guard,
// the prefault ahead and the release behind; the copy in memory of a pipe
// or a compressed file, its room, and the decompression on the way.
#include "model/bytes_in/file_reading.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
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
#include <new>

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

// The mapping of a file of one stretch or less outlives its pass, for the
// next pass over the same file: mapping and prefaulting a model of a few
// megabytes once more cost about what counting its lines does. The same
// file is the same device, inode and size (one replaced, grown or cut in
// between is mapped anew); the mapping shows the file as it stands, as a
// new one would, and holds its inode, whose number no other file can take
// meanwhile. A larger file's pages are released as its pass goes.
struct kept_mapping {
  dev_t dev;
  ino_t ino;
  size_t size;
  void *map;
};

static kept_mapping kept = {0, 0, 0, nullptr};

void release_kept_text() {
  if (kept.map != nullptr) {
    munmap(kept.map, kept.size);
    kept.map = nullptr;
  }
}

pass_end run_over_file(int fd, pass_end (*pass)(file_text *text, void *state),
                       void *state) {
  file_text t = {fd, nullptr, 0, nullptr, false};
  // The mapping is a fast path: the reference reads every file in blocks.
  struct stat st;
  if (!MESHLARK_FAST_PATHS || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size <= 0 || uint64_t(st.st_size) > SIZE_MAX) {
    return pass(&t, state);
  }
  size_t size = size_t(st.st_size);
  void *map = nullptr;
  if (kept.map != nullptr && kept.dev == st.st_dev && kept.ino == st.st_ino &&
      kept.size == size) {
    map = kept.map;
    kept.map = nullptr;
    t.in_place = true;
  } else {
    release_kept_text();
    map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
      return pass(&t, state);
    }
    madvise(map, size, MADV_SEQUENTIAL);
  }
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
  if (how != PASS_SHRUNK && size <= mapped_stretch) {
    kept = {st.st_dev, st.st_ino, size, map};
  } else {
    munmap(map, size);
  }
  return how;
}

void prefault_text(const file_text *text, const char *from) {
  if (text->in_place) {
    return;  // a file of one stretch, prefaulted whole by the pass before
  }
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
  return pread(fd, magic, sizeof magic, 0) == 2 && gzip_magic(magic);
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

// What a resource limit leaves beside the used bytes the process holds;
// where they cannot be known (-1: no /proc), the limit itself.
static size_t limit_room(int resource, long long used) {
  struct rlimit limit;
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return SIZE_MAX;
  }
  if (used < 0) {
    used = 0;
  }
  if (limit.rlim_cur <= rlim_t(used)) {
    return 0;
  }
  rlim_t left = limit.rlim_cur - rlim_t(used);
  return left < SIZE_MAX ? size_t(left) : SIZE_MAX;
}

static size_t copy_bound = 0;

// For the tests, which reach it through reader_tools.h.
void set_copy_bound(size_t bytes) { copy_bound = bytes; }

static unsigned long long text_limit = 0;

void set_text_limit(unsigned long long bytes) { text_limit = bytes; }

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
  struct sysinfo system;
  if (available < 0 && sysinfo(&system) == 0) {
    // Without /proc the kernel still tells the free memory and its buffers,
    // though not the page cache it could give back: less than MemAvailable.
    available = (long long)(system.freeram + system.bufferram) *
                (long long)system.mem_unit;
  }
  if (available >= 0 && uint64_t(available) < room) {
    room = size_t(available);
  }
  if (copy_bound != 0 && copy_bound < room) {
    room = copy_bound;
  }
  return room;
}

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

namespace {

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

// Gives [p, end) to the filter, or to the copy as it stands.
void filter_text(text_to_copy *t, const char *p, const char *end) {
  if (t->filter == nullptr) {
    put_in_copy(t->copy, p, size_t(end - p));
  } else {
    t->filter->take(t->filter->state, t->copy, p, end);
  }
}

// The first bytes are looked at once there are four, or the text ended.
void finish_head(text_to_copy *t) {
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
void pass_head(text_to_copy *t, const char *p, const char *end) {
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

void judge_raw(text_to_copy *t) {
  t->raw_judged = true;
  if (t->raw_bytes == nullptr) {
    return;
  }
  size_t n =
      t->seen < copied_format_head ? size_t(t->seen) : copied_format_head;
  unsigned long long raw = t->raw_bytes(t->first_bytes, n, t->copy->room);
  t->raw_until = raw > t->raw_until ? raw : t->raw_until;
}

// Copies the text [p, end), read from the file or decompressed: the first
// bytes as they stand, the rest filtered.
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

// Decompresses the bytes [p, p + n) into the copy; false when the data is
// damaged (told in g->damage) or the copy took no more.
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

// The message for a gzip stream that did not end well.
const char *damage_told(const gzip_state *g) {
  if (g->damage == nullptr) {
    return "the compressed data is cut short; not read";
  }
  static char damaged[200];
  std::snprintf(damaged, sizeof damaged,
                "the compressed data is damaged (%s); not read", g->damage);
  return damaged;
}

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
