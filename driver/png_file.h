// SPDX-License-Identifier: MIT
// Writing a picture as a PNG file that appears whole or not at all.
// Internal to the thumbnailer.
#pragma once

// Writes the w x h pixels (four bytes each: red, green, blue, alpha; rows
// from the top) as an 8-bit RGBA PNG to path. The file is written under a
// temporary name in path's folder and renamed onto path once complete, so
// path is either the old file or the whole new picture, and a failure
// leaves no file behind. Returns null, or the reason it failed.
const char *write_png_file(const char *path, const unsigned char *rgba, int w,
                           int h);
