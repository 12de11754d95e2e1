// SPDX-License-Identifier: MIT
// A picture made whole as a PNG in memory, then written into the file that
// a name gives. Internal to the thumbnailer.
#pragma once

// Writes the w x h pixels (four bytes each: red, green, blue, alpha; rows
// from the top) as an 8-bit RGBA PNG into the file path names, made whole in
// memory first. An existing regular file is written in place (the same
// file, so a client holding it open reads the picture) and cut to the
// picture's length; a FIFO or a device is written to; a missing file is made
// with mode 0666 less the umask. No other file is made. A failure before the
// first byte leaves path as it was; one during the write leaves the file
// empty (or removes the file this call made). Returns null, or the reason.
const char *write_png_file(const char *path, const unsigned char *rgba, int w,
                           int h);
