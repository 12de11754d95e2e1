// SPDX-License-Identifier: MIT
// The mapping of a regular file for a pass: the SIGBUS guard against its
// shrinking, the mapping kept for the next pass, the prefault ahead and the
// release behind.
#include "model/bytes_in/file_reading.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <csignal>
#include <cstdint>

#include "normals/fast_paths.h"

MESHLARK_BEGIN_NAMESPACE

static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));

// Where the SIGBUS handler jumps back to: the mapped pass under way, or a
// guarded part of it on a thread of its own. Per thread, since the signal
// goes to the thread that looked past the end.
static thread_local sigjmp_buf *bus_return;

static void on_bus(int) {
  if (bus_return == nullptr) {
    // A thread outside any guard: the fault ends the process as it would
    // without the handler.
    signal(SIGBUS, SIG_DFL);
    return;
  }
  siglongjmp(*bus_return, 1);
}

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

bool run_guarded(void (*work)(void *state), void *state) {
  sigjmp_buf jump;
  sigjmp_buf *before = bus_return;
  volatile bool whole = false;
  if (sigsetjmp(jump, 1) == 0) {
    bus_return = &jump;
    work(state);
    whole = true;
  }
  bus_return = before;
  return whole;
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

void prefault_span(const char *from, const char *to) {
#ifdef MADV_POPULATE_READ
  auto *a = reinterpret_cast<char *>(uintptr_t(from) & ~(page - 1));
  if (to > a) {
    madvise(a, size_t(to - a), MADV_POPULATE_READ);
  }
#else
  (void)from;
  (void)to;  // faulted in as the reading reaches it
#endif
}

void release_span(const char *from, const char *to) {
  const uintptr_t a = (uintptr_t(from) + page - 1) & ~(page - 1);
  const uintptr_t b = uintptr_t(to) & ~(page - 1);
  if (b > a) {
    madvise(reinterpret_cast<void *>(a), b - a, MADV_DONTNEED);
  }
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

MESHLARK_END_NAMESPACE
