// SPDX-License-Identifier: MIT
// A PNG made in memory by libpng's simplified API and written in place.
#include "driver/png_file.h"

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The reason of the last failure, kept for the caller.
char reason[128];

const char *failed(const char *why) {
  std::snprintf(reason, sizeof reason, "%s", why);
  return reason;
}

// The PNG's bytes in *bytes (from malloc) and *size, or the reason.
const char *encode(const unsigned char *rgba, int w, int h,
                   unsigned char **bytes, size_t *size) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(w);
  image.height = png_uint_32(h);
  image.format = PNG_FORMAT_RGBA;
  // A client decodes the picture once and keeps a copy of its own, so speed
  // counts for more than size: about 3.5 times faster than zlib's level 3
  // with filters, for 10 to 40 % more bytes.
  image.flags = PNG_IMAGE_FLAG_FAST;
  // A first guess at the size; libpng tells the size needed when it was
  // short, and the second try has that.
  png_alloc_size_t room = size_t(w) * size_t(h) * 2 + 1024;
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto *memory = static_cast<unsigned char *>(std::malloc(room));
    if (memory == nullptr)
      return failed("out of memory");
    png_alloc_size_t used = room;
    if (png_image_write_to_memory(&image, memory, &used, 0, rgba, 0, nullptr) !=
        0) {
      *bytes = memory;
      *size = used;
      return nullptr;
    }
    std::free(memory);
    if (used <= room) {
      // Not for want of room: with these arguments, only for want of memory
      // inside libpng, which says so in its own words.
      return failed(std::strstr(image.message, "emory") != nullptr
                        ? "out of memory"
                        : image.message);
    }
    room = used;
  }
  return failed("the PNG grew while it was made");
}

// Writes all of bytes at the descriptor's offset; false with errno set.
bool write_all(int fd, const unsigned char *bytes, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      if (n == 0)
        errno = EIO;
      return false;
    }
    bytes += n;
    size -= size_t(n);
  }
  return true;
}

// Writes the bytes into the regular file fd (which this call made when
// made): room taken first, so that a full disk is found before the old
// content is touched, then the bytes from the start and the file cut to
// their length. A failure after the first byte empties the file, or removes
// the one made. Catchable signals wait until the file is whole or empty.
const char *write_regular(int fd, bool made, const char *path,
                          const unsigned char *bytes, size_t size) {
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  const char *why = nullptr;
#ifdef FALLOC_FL_KEEP_SIZE
  if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(size)) != 0 &&
      (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) {
    why = failed(std::strerror(errno));
    if (made)
      unlink(path);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    return why;
  }
#endif
  if (!write_all(fd, bytes, size) || ftruncate(fd, off_t(size)) != 0) {
    why = failed(std::strerror(errno));
    if (made)
      unlink(path);
    else if (ftruncate(fd, 0) != 0)
      why = failed(std::strerror(errno));
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return why;
}

// Opens path to write; *made says whether this call made the file. Beside
// a new file a trailing slash is "Is a directory", as the name asks for one.
int open_output(const char *path, bool *made) {
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
  *made = fd >= 0;
  if (fd < 0 && errno == EEXIST)
    fd = open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  return fd;
}

}  // namespace

const char *write_png_file(const char *path, const unsigned char *rgba, int w,
                           int h) {
  unsigned char *bytes = nullptr;
  size_t size = 0;
  const char *why = encode(rgba, w, h, &bytes, &size);
  if (why != nullptr)
    return why;
  // A closed pipe and a file-size limit come back as errors, not signals
  // that would end the program in the middle of the write.
  struct sigaction ignore = {}, old_pipe, old_size;
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old_pipe);
  sigaction(SIGXFSZ, &ignore, &old_size);
  bool made = false;
  const int fd = open_output(path, &made);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    why = failed(std::strerror(errno));
  } else if (S_ISREG(st.st_mode)) {
    why = write_regular(fd, made, path, bytes, size);
  } else if (!write_all(fd, bytes, size)) {
    why = failed(std::strerror(errno));
  }
  if (fd >= 0 && close(fd) != 0 && why == nullptr)
    why = failed(std::strerror(errno));
  sigaction(SIGPIPE, &old_pipe, nullptr);
  sigaction(SIGXFSZ, &old_size, nullptr);
  std::free(bytes);
  return why;
}
