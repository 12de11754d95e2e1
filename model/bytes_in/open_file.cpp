// SPDX-License-Identifier: MIT
// Opening a model file for a pass, and the first look at its bytes: the
// width of its text and whether it comes compressed.
#include "model/bytes_in/file_reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "normals/fast_paths.h"

// Opens the descriptor that later reads use and classifies the leading bytes without consuming
// any, so a reader still starts at byte 0.
MESHLARK_BEGIN_NAMESPACE

int open_model_file(const char *fname, const char **why) {
  // O_NONBLOCK lets the open of a named pipe return before any writer exists; the flag stays on
  // the descriptor until wait_for_writer clears it.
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

int text_width(const unsigned char *b, size_t n) {
  // Tested before 16 bits because FF FE 00 00 also begins with the two-byte mark FF FE.
  if (n >= 4 && ((b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF) ||
                 (b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) ||
                 ((b[0] == 0) != (b[3] == 0) && b[1] == 0 && b[2] == 0))) {
    return 32;
  }
  if (n >= 2 &&
      ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
    return 16;
  }
  // Without a mark, alternating zero bytes decide: 76 00 20 00 gives 16.
  if (n >= 4 && (b[0] == 0) != (b[1] == 0) && (b[0] == 0) == (b[2] == 0) &&
      (b[1] == 0) == (b[3] == 0)) {
    return 16;
  }
  return 8;
}

bool is_compressed(int fd) {
  unsigned char magic[2];
  // pread leaves the file offset alone and fails on a pipe, which therefore gives false.
  return pread(fd, magic, sizeof magic, 0) == 2 && gzip_magic(magic);
}

MESHLARK_END_NAMESPACE
