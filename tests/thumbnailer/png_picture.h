// SPDX-License-Identifier: MIT
// PNG files read back for the thumbnailer's tests, and what they show.
#pragma once

#include <string>
#include <vector>

// A picture as four bytes a pixel (red, green, blue, alpha), rows from the
// top; width 0 when the file is not a complete PNG.
struct png_picture {
  int width = 0;
  int height = 0;
  int color_type = -1;
  std::vector<unsigned char> rgba;

  const unsigned char *at(int x, int y) const {
    return rgba.data() + (size_t(y) * width + x) * 4;
  }
};

// Reads path with libpng, turned into 8-bit RGBA whatever it holds.
png_picture read_png(const std::string &path);

// Where a picture's drawn pixels lie: those whose alpha is not 0 (or, with
// opaque set, whose colour is not black).
struct covered {
  int count = 0;
  int min_x = 0, max_x = -1, min_y = 0, max_y = -1;
  double centre_x() const { return (min_x + max_x + 1) / 2.0; }
  double centre_y() const { return (min_y + max_y + 1) / 2.0; }
  int across() const { return max_x - min_x + 1; }
  int down() const { return max_y - min_y + 1; }
};

covered coverage(const png_picture &p, bool opaque = false);
