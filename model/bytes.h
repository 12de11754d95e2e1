// SPDX-License-Identifier: MIT
// Byte helpers of the reader, for its plain code and its fast paths alike:
// the classes of bytes, and the value of a run of digits read as one
// eight-byte word. Internal to the reader.
#pragma once

#include <cstdint>

#include "normals/fast_paths.h"

MESHLARK_BEGIN_NAMESPACE

// White space as "%lf" skips it: blank, tab, newline, vertical tab, form feed,
// carriage return.
inline bool is_blank(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

inline bool is_digit(unsigned char c) { return unsigned(c - '0') < 10u; }

// How many of the eight bytes of w, first byte lowest, are digits before
// the first that is not. A byte below '0' sets its top bit when '0' is
// taken away, one above '9' when 0x46 is added; the carries this may send
// upward only touch bytes after the first non-digit.
inline int leading_digits(uint64_t w) {
  uint64_t other = ((w - 0x3030303030303030u) | (w + 0x4646464646464646u)) &
                   0x8080808080808080u;
  return other == 0 ? 8 : __builtin_ctzll(other) >> 3;
}

// The value of the first k (1 to 8) bytes of w, all digits: shifted so they
// are the last k of eight, after zeros, then combined in pairs, fours and
// eights. Any other k gives a value of no use, but defined, for callers
// that check their lengths after taking the value.
inline uint64_t digits_value(uint64_t w, int k) {
  w = (w - 0x3030303030303030u) << ((64 - 8 * k) & 63);
  w = w * 10 + (w >> 8);
  return ((w & 0x000000FF000000FFu) * (100 + (uint64_t(1000000) << 32)) +
          ((w >> 16) & 0x000000FF000000FFu) * (1 + (uint64_t(10000) << 32))) >>
         32;
}

MESHLARK_END_NAMESPACE
