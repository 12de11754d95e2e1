// Opening a model file for a pass, and its mapping with the SIGBUS guard,
// the prefault ahead and the release behind.
#include "model/file_reading.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstring>

// On success the caller owns the returned descriptor and *why is left untouched; on -1 nothing
// stays open.
int open_model_file(const char *fname, const char **why) {
  int fd = open(fname, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *why = std::strerror(errno);
    return -1;
  }
  struct stat st;
  // Pipes pass this test, and run_over_file then hands them on unmapped.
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

// A SIGBUS abandons pass midway without unwinding it, so what pass needs freed must belong to the
// caller, as run_bytes_pass does with its block.
pass_end run_over_file(int fd, pass_end (*pass)(file_text *text, void *state),
                       void *state) {
  file_text t = {fd, nullptr, 0, nullptr};
  struct stat st;
  // mmap refuses a length of zero, so an empty file also goes to pass with a null text and only
  // fd.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      uint64_t(st.st_size) > SIZE_MAX) {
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
  // Holds unless pass returns: the jump back skips the assignment below.
  volatile pass_end how = PASS_SHRUNK;
  // The 1 saves the signal mask; without it SIGBUS would stay blocked after the jump out of its
  // handler.
  if (sigsetjmp(jump, 1) == 0) {
    // Set before the handler is installed, since on_bus dereferences it.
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
  // madvise needs a page-aligned start.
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
  // Rounded down so the page holding p stays: with 4096-byte pages, p at offset 10000 releases up
  // to 8192.
  auto *done = reinterpret_cast<char *>(uintptr_t(p) & ~(page - 1));
  madvise(const_cast<char *>(text->kept), size_t(done - text->kept),
          MADV_DONTNEED);
  text->kept = done;
  prefault_text(text, done);
}
