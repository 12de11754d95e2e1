// SPDX-License-Identifier: MIT
// Reading PNG files back with libpng's simplified interface.
#include "tests/thumbnailer/png_picture.h"

#include <png.h>

#include <algorithm>
#include <cstring>

// Decodes a PNG into 8-bit RGBA in libpng's two steps, header then pixels, and finds the box
// around a picture's drawn pixels. If either step fails, width and height stay 0, so coverage() of
// that picture visits no pixel and counts 0.
png_picture read_png(const std::string &path) {
  png_picture p;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str()))
    return p;
  // The colour type as the file says it: RGBA is what a thumbnail must be.
  const bool has_alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  const bool has_colour = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
  // Worked out before image.format is overwritten below; an RGBA file gives 2 | 4 = 6,
  // PNG_COLOR_TYPE_RGB_ALPHA.
  p.color_type = (has_colour ? PNG_COLOR_MASK_COLOR : 0) |
                 (has_alpha ? PNG_COLOR_MASK_ALPHA : 0);
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return p;
  }
  p.width = int(image.width);
  p.height = int(image.height);
  p.rgba = std::move(rgba);
  return p;
}

covered coverage(const png_picture &p, bool opaque) {
  covered c;
  // With nothing drawn, min_x stays at the width and max_x at -1, so across() is minus the width:
  // check count first.
  c.min_x = p.width;
  c.min_y = p.height;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const unsigned char *q = p.at(x, y);
      const bool drawn = opaque ? (q[0] | q[1] | q[2]) != 0 : q[3] != 0;
      if (!drawn)
        continue;
      ++c.count;
      c.min_x = std::min(c.min_x, x);
      c.max_x = std::max(c.max_x, x);
      c.min_y = std::min(c.min_y, y);
      c.max_y = std::max(c.max_y, y);
    }
  return c;
}
