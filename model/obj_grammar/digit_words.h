// SPDX-License-Identifier: MIT
// Runs of decimal digits read eight bytes at a time (a word's digits and
// their value are bytes.h's), for the fast paths of the number reader and
// the face-line step. Inline: both read every number of a file through
// them.
#pragma once

#include <cstdint>

#include "model/bytes_in/bytes.h"
#include "normals/fast_paths.h"

MESHLARK_BEGIN_NAMESPACE

// Runs of digits are read eight bytes at a time where the memory allows:
// "limit" is the end of what may be read, at or after the end of the text,
// and digits past the end of the text never count.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
inline constexpr bool words_of_digits = true;
#else
inline constexpr bool words_of_digits = false;
#endif

// Powers of ten: as integers up to 10^8, and the doubles that hold them
// exactly, up to 10^22.
inline constexpr uint64_t ten_to[] = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
inline constexpr double exact_ten_to[] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Adds the run of digits at p to *value (times ten for each); returns the
// end of the run. The value wraps past 19 digits: callers count them.
inline const char *add_digits(const char *p, const char *end, const char *limit,
                              uint64_t *value) {
  uint64_t v = *value;
  if (words_of_digits) {
    while (limit - p >= 8) {
      uint64_t w;
      __builtin_memcpy(&w, p, 8);
      int k = leading_digits(w);
      if (k > end - p) {
        k = int(end - p);
      }
      if (k == 0) {
        break;
      }
      v = v * ten_to[k] + digits_value(w, k);
      p += k;
      if (k < 8) {
        *value = v;
        return p;
      }
    }
  }
  while (p < end && is_digit(*p)) {
    v = v * 10 + unsigned(*p - '0');
    p++;
  }
  *value = v;
  return p;
}

MESHLARK_END_NAMESPACE
