// SPDX-License-Identifier: MIT
// The fast reading of a coordinate line's three numbers. Inline, in a
// header: the reader calls it for every vertex and normal line, and a call
// across files costs a line as much as a tenth of its reading.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/obj_grammar/digit_words.h"
#include "model/obj_grammar/numbers.h"
#include "normals/fast_paths.h"

#if MESHLARK_SSE2
#include <emmintrin.h>
#endif

MESHLARK_BEGIN_NAMESPACE

#if MESHLARK_SSE2
// The first k bytes of a word, and '0' in the bytes after them. The rest
// of each table, past eight, is only read for lines that are then read
// number by number.
inline constexpr uint64_t first_bytes[16] = {
    0,           0xFF,          0xFFFF,          0xFFFFFF,
    0xFFFFFFFF,  0xFFFFFFFFFFu, 0xFFFFFFFFFFFFu, 0xFFFFFFFFFFFFFFu,
    ~uint64_t(0)};
inline constexpr uint64_t zeros_after[16] = {
    0x3030303030303030u, 0x3030303030303000u, 0x3030303030300000u,
    0x3030303030000000u, 0x3030303000000000u, 0x3030300000000000u,
    0x3030000000000000u, 0x3000000000000000u, 0};

// The bytes of a number at p, an optional minus and the whole digits
// (before bytes), a point, and the fraction digits, length bytes in all
// besides the point: without the point, first byte lowest, followed by
// '0's to eight. Read as eight digits, the minus as a zero, this is the
// number's digits times 10^(8 - length), so the point stands 8 - before
// bytes from the end.
inline uint64_t digits_word(const char *p, int before, int length) {
  uint64_t head, tail;
  __builtin_memcpy(&head, p, 8);
  __builtin_memcpy(&tail, p + 1, 8);
  return ((((head ^ tail) & first_bytes[before]) ^ tail) &
          first_bytes[length]) |
         zeros_after[length];
}

// The bytes of words as digits_word gives them as digits, each minus as a
// zero; its sign, from the minus as the lowest byte, in the top bit of the
// word's half.
inline __m128i digits_of(__m128i v, __m128i *sign) {
  v = _mm_sub_epi8(v, _mm_set1_epi8('0'));
  // '-' less '0' is the only byte with its top bit set.
  *sign = _mm_and_si128(_mm_slli_epi64(v, 56),
                        _mm_set1_epi64x(int64_t(uint64_t(1) << 63)));
  return _mm_and_si128(v, _mm_cmpgt_epi8(v, _mm_set1_epi8(-1)));
}

// Three words as digits_word gives them: their values, the first two as
// the low and the high double of *first_two, with a leading minus taken as
// the sign. Pairs, fours and eights are combined by multiplying and adding
// 16-bit lanes, the third word's beside the others' from the fours on.
inline void values_of_three_eights(uint64_t w0, uint64_t w1, uint64_t w2,
                                   __m128d *first_two, __m128d *third) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i tens = _mm_set1_epi32(10 | (1 << 16));
  const __m128i hundreds = _mm_set1_epi32(100 | (1 << 16));
  __m128i sign01, sign2;
  __m128i v01 = digits_of(_mm_unpacklo_epi64(_mm_cvtsi64_si128(int64_t(w0)),
                                             _mm_cvtsi64_si128(int64_t(w1))),
                          &sign01);
  __m128i v2 = digits_of(_mm_cvtsi64_si128(int64_t(w2)), &sign2);
  __m128i pairs01 =
      _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(v01, zero), tens),
                      _mm_madd_epi16(_mm_unpackhi_epi8(v01, zero), tens));
  __m128i pairs2 = _mm_madd_epi16(_mm_unpacklo_epi8(v2, zero), tens);
  __m128i fours01 = _mm_madd_epi16(pairs01, hundreds);
  __m128i fours2 = _mm_madd_epi16(_mm_packs_epi32(pairs2, pairs2), hundreds);
  __m128i eights = _mm_madd_epi16(_mm_packs_epi32(fours01, fours2),
                                  _mm_set1_epi32(10000 | (1 << 16)));
  *first_two = _mm_or_pd(_mm_cvtepi32_pd(eights), _mm_castsi128_pd(sign01));
  *third = _mm_or_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(eights, eights)),
                     _mm_castsi128_pd(sign2));
}

// 10^(8 - k): what the word of a number with k bytes before its point is
// divided by. The rest, past eight, is only read for lines that are then
// read number by number, and divides by one.
inline constexpr double point_divisor[16] = {1e8, 1e7, 1e6, 1e5, 1e4, 1e3,
                                             1e2, 1e1, 1e0, 1e0, 1e0, 1e0,
                                             1e0, 1e0, 1e0, 1e0};
#endif

// The same as read_three_doubles_one_by_one, quicker for the form nearly
// every file writes its coordinates in, "-0.998548" or "12.5": three
// numbers, each an optional minus, at least one digit, a point and at least
// one digit, at most eight bytes besides the point, between white space. In
// a line of up to 32 bytes, masks of its white space, digits, points and
// minus signs give where each number starts, has its point and stops all
// at once, so the three are placed side by side instead of each after the
// end of the one before, and checked together. The digits, at most eight,
// are below 2^53 and so is the power of ten, so the one division rounds as
// strtod does. Anything else is read number by number. It stays while the
// load benchmark shows it faster than reading number by number.
inline unsigned read_three_doubles(const char *p, const char *end,
                                   const char *limit, double values[3],
                                   const char **bad_text, size_t *bad_length) {
#if MESHLARK_SSE2
  if (words_of_digits && limit - p >= 64 && end - p <= 32) {
    // first: the points, second: the minus signs.
    byte_masks m = masks_of(p, 2, '.', '-');
    uint64_t inside = (uint64_t(1) << (end - p)) - 1;
    // Past the end counts as white space, so the last number stops there.
    uint64_t blank = (m.blank & inside) | ~inside;
    uint64_t filled = ~blank;
    uint64_t starts = filled & ~(filled << 1);
    uint64_t stops = blank & (filled << 1);
    uint64_t points = m.first & inside;
    // Every byte of the numbers must be a digit, one of their points or a
    // leading minus, and a digit must stand before each point.
    uint64_t other = (filled & ~(m.digit | m.first | (m.second & starts))) |
                     (points & ~(m.digit << 1));
    // The numbers one after another, from the i-th start, stop and point of
    // the line; missing ones are placed at bits 40 to 42, which fail the
    // checks of lengths. Each number holds its own point, not its last
    // byte, and eight bytes at most besides it: each count in bad is then
    // not negative. Its digits and power of ten are taken before the
    // checks, from places kept inside the memory that may be read.
    const uint64_t missing = uint64_t(7) << 40;
    starts |= missing;
    stops |= missing;
    points |= missing;
    int bad = 0, stop = 0;
    auto place = [&](double *divisor) {
      int start = __builtin_ctzll(starts);
      stop = __builtin_ctzll(stops);
      int at = __builtin_ctzll(points);
      starts &= starts - 1;
      stops &= stops - 1;
      points &= points - 1;
      bad |= (at - start - 1) | (stop - at - 2) | (start + 9 - stop);
      uint64_t word =
          digits_word(p + start, (at - start) & 15, (stop - 1 - start) & 15);
      *divisor = point_divisor[(at - start) & 15];
      // Each number's word and checks made here, rather than its pieces
      // kept in memory until the end.
      __asm__("" : "+r"(word), "+r"(bad), "+x"(*divisor));
      return word;
    };
    double d0, d1, d2;
    uint64_t w0 = place(&d0), w1 = place(&d1), w2 = place(&d2);
    // No other point among the numbers. The values are made whatever the
    // checks find, so the line takes one branch.
    uint64_t region = (uint64_t(1) << stop) - 1;
    __m128d first_two, third;
    values_of_three_eights(w0, w1, w2, &first_two, &third);
    first_two = _mm_div_pd(first_two, _mm_set_pd(d1, d0));
    third = _mm_div_sd(third, _mm_set_sd(d2));
    if ((((other | points) & region) | (unsigned(bad) >> 31)) == 0) {
      _mm_storeu_pd(values, first_two);
      _mm_store_sd(values + 2, third);
      return 0;
    }
  }
#endif
  return read_three_doubles_one_by_one(p, end, limit, values, bad_text,
                                       bad_length);
}

MESHLARK_END_NAMESPACE
