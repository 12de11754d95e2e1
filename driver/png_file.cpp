// SPDX-License-Identifier: MIT
// A PNG file through libpng, written beside its final name and renamed.
#include "driver/png_file.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// libpng reports errors by a long jump back into the writer; the message
// is kept for the caller.
void on_png_error(png_structp png, png_const_charp message) {
  auto *why = static_cast<std::string *>(png_get_error_ptr(png));
  *why = message;
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// Writes the picture to the open stream; an empty string, or libpng's
// reason. No C++ object with a destructor lives across the setjmp.
void write_stream(FILE *out, const unsigned char *rgba, int w, int h,
                  std::string *why) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, why,
                                            on_png_error, on_png_warning);
  if (png == nullptr) {
    *why = "out of memory";
    return;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    *why = "out of memory";
    return;
  }
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return;
  }
  png_init_io(png, out);
  // Thumbnails are made often and looked at small: fast compression pays.
  png_set_compression_level(png, 3);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y)
    png_write_row(png, rgba + size_t(y) * size_t(w) * 4);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
}

}  // namespace

const char *write_png_file(const char *path, const unsigned char *rgba, int w,
                           int h) {
  static std::string why;
  why.clear();
  std::string folder = path;
  const size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? "." : folder.substr(0, slash);
  std::string temporary = folder + "/.meshlark-thumbnailer-XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    why = std::strerror(errno);
    return why.c_str();
  }
  // mkstemp makes the file private; a picture gets what the umask allows.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  FILE *out = fdopen(fd, "wb");
  if (out == nullptr) {
    why = std::strerror(errno);
    close(fd);
  } else {
    write_stream(out, rgba, w, h, &why);
    if (std::fflush(out) != 0 && why.empty())
      why = std::strerror(errno);
    if (std::fclose(out) != 0 && why.empty())
      why = std::strerror(errno);
  }
  if (why.empty() && std::rename(temporary.c_str(), path) != 0)
    why = std::strerror(errno);
  if (!why.empty()) {
    unlink(temporary.c_str());
    return why.c_str();
  }
  return nullptr;
}
