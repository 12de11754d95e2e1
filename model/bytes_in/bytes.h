// SPDX-License-Identifier: MIT
// Byte helpers of the reader, for its plain code and its fast paths alike:
// the classes of bytes, and the value of a run of digits read as one
// eight-byte word. Internal to the reader.
#pragma once

#include <cstdint>

#include "normals/fast_paths.h"

#if MESHLARK_SSE2
#include <emmintrin.h>
#endif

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

#if MESHLARK_SSE2
// Masks of the bytes of chunks 16-byte chunks at p (at most four), bit i
// for byte i: white space as is_blank tells it, digits, and the bytes equal
// to first and to second. The one builder of byte masks of the fast paths;
// inline, so each caller keeps only the masks it uses.
struct byte_masks {
  uint64_t blank, digit, first, second;
};

inline byte_masks masks_of(const char *p, int chunks, char first, char second) {
  byte_masks m = {0, 0, 0, 0};
  for (int i = 0; i < chunks; i++) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p) + i);
    // A range of bytes moved to the bottom of the signed bytes, -128 up,
    // is told by one signed comparison.
    __m128i blank = _mm_or_si128(
        _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(char(0x80 - '\t'))),
                       _mm_set1_epi8(char(0x80 + '\r' - '\t' + 1))),
        _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')));
    __m128i digit =
        _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(char(0x80 - '0'))),
                       _mm_set1_epi8(char(0x80 + 10)));
    int shift = 16 * i;
    m.blank |= uint64_t(unsigned(_mm_movemask_epi8(blank))) << shift;
    m.digit |= uint64_t(unsigned(_mm_movemask_epi8(digit))) << shift;
    m.first |= uint64_t(unsigned(
                   _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(first)))))
               << shift;
    m.second |= uint64_t(unsigned(_mm_movemask_epi8(
                    _mm_cmpeq_epi8(v, _mm_set1_epi8(second)))))
                << shift;
  }
  return m;
}
#endif

MESHLARK_END_NAMESPACE
