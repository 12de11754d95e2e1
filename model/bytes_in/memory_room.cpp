// SPDX-License-Identifier: MIT
// The memory room of a copy: what the process's limits and the system's
// available memory leave it, read from /proc or, without it, sysinfo().
#include "model/bytes_in/file_reading.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "normals/fast_paths.h"

MESHLARK_BEGIN_NAMESPACE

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

void limit_rooms(size_t *space, size_t *data) {
  proc_text t;
  read_proc("/proc/self/status", &t);
  *space = limit_room(RLIMIT_AS, proc_bytes(&t, "VmSize"));
  *data = limit_room(RLIMIT_DATA, proc_bytes(&t, "VmData"));
}

size_t copy_room() {
  // The copy lives in a memory file, which neither limit sees: it is
  // counted against them here as if it were allocated.
  size_t room, data;
  limit_rooms(&room, &data);
  room = data < room ? data : room;
  proc_text t;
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

MESHLARK_END_NAMESPACE
