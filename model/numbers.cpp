// The number reader. The reference reads every number with std::from_chars
// (and strtod for the values that from_chars calls out of range); the fast
// path reads the short decimals most files write from words of digits, and
// the three numbers of a vertex line at once.
#include "model/numbers.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "model/digit_words.h"
#include "model/fast_paths.h"

#if MESHLARK_SSE2
#include <emmintrin.h>
#endif

MESHLARK_BEGIN_NAMESPACE

// Steps over an exponent mark that no digits follow ("1e", "1e+"), as "%lf"
// does; from_chars leaves it in place. Only right after a mantissa
// [digits, p): after an exponent ("4e4e-3") or "inf" and "nan" the mark
// starts what follows the number.
static const char *skip_bare_exponent(const char *digits, const char *p,
                                      const char *end, char mark) {
  for (const char *c = digits; c < p; c++) {
    bool in_mantissa =
        mark == 'p' ? std::isxdigit((unsigned char)*c) != 0 : is_digit(*c);
    if (!in_mantissa && *c != '.') {
      return p;
    }
  }
  if (p < end && (*p | 0x20) == mark) {
    p++;
    if (p < end && (*p == '+' || *p == '-')) {
      p++;
    }
  }
  return p;
}

// The longest number out of range that is read as strtod reads it.
static const size_t longest_copied = 800;

// The reference, p past the sign: std::from_chars, which rounds
// correctly, with what "%lf" reads besides. The fast path's way too for
// long mantissas, large exponents, hexadecimal, "inf" and "nan".
static const char *read_double_reference(const char *p, const char *end,
                                         bool negative, double *value) {
  if (p == end || *p == '+' || *p == '-') {
    return nullptr;
  }
  bool hex = *p == '0' && p + 1 < end && (p[1] | 0x20) == 'x';
  const char *digits = hex ? p + 2 : p;
  if (hex && !(digits < end &&
               (std::isxdigit((unsigned char)*digits) || *digits == '.'))) {
    return nullptr;  // "0x" alone is no number for "%lf"
  }
  double v = 0.0;
  std::from_chars_result r = std::from_chars(
      digits, end, v,
      hex ? std::chars_format::hex : std::chars_format::general);
  if (r.ec == std::errc::invalid_argument) {
    return nullptr;
  }
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow or underflow: strtod's value (an infinity, zero or a
    // subnormal) on a copy of just this number. No number needs more than
    // a few hundred characters to be read exactly; one out of range and
    // longer than that is taken as malformed, and reads as no finite
    // number, so that a line of a million digits needs no copy of them.
    char text[longest_copied + 1];
    size_t n = size_t(r.ptr - p);
    if (n > longest_copied) {
      v = std::nan("");
    } else {
      std::memcpy(text, p, n);
      text[n] = '\0';
      v = std::strtod(text, nullptr);
    }
  }
  *value = negative ? -v : v;
  return skip_bare_exponent(digits, r.ptr, end, hex ? 'p' : 'e');
}

#if MESHLARK_FAST_PATHS
// The fast path for the decimals the short form does not take, p past the
// sign.
static const char *read_decimal(const char *p, const char *end,
                                const char *limit, bool negative,
                                double *value) {
  // Hexadecimal, "inf", "nan" and what is no number at all.
  if (p == end ||
      !(is_digit(*p) || (*p == '.' && p + 1 < end && is_digit(p[1])))) {
    return read_double_reference(p, end, negative, value);
  }
  if (*p == '0' && p + 1 < end && (p[1] == 'x' || p[1] == 'X')) {
    return read_double_reference(p, end, negative, value);
  }
  // Short decimals: a mantissa within 2^53 and a power of ten up to 22 are
  // both exact as doubles, so one multiplication or division gives the
  // correctly rounded result. Up to 19 digits the mantissa cannot overflow;
  // longer ones (leading zeros included) go the slow path.
  const char *start = p;
  uint64_t mantissa = 0;
  while (p < end && is_digit(*p)) {
    mantissa = mantissa * 10 + unsigned(*p - '0');
    p++;
  }
  int64_t digits = p - start;
  int64_t scale = 0;
  if (p < end && *p == '.') {
    p++;
    const char *fraction = p;
    p = add_digits(p, end, limit, &mantissa);
    scale = fraction - p;
    digits -= scale;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    const char *q = p + 1;
    bool exponent_negative = false;
    if (q < end && (*q == '-' || *q == '+')) {
      exponent_negative = *q == '-';
      q++;
    }
    int64_t exponent = 0;
    while (q < end && is_digit(*q)) {
      if (exponent < 100000) {
        exponent = exponent * 10 + (*q - '0');
      }
      q++;
    }
    scale += exponent_negative ? -exponent : exponent;
    // An exponent mark without digits is taken as "%lf" takes it: read
    // past and worth nothing.
    p = q;
  }
  if (digits <= 19 && mantissa <= (uint64_t(1) << 53) && scale >= -22 &&
      scale <= 22) {
    double v = double(mantissa);
    v = scale < 0 ? v / exact_ten_to[-scale] : v * exact_ten_to[scale];
    *value = negative ? -v : v;
    return p;
  }
  return read_double_reference(start, end, negative, value);
}

// The fast path, p past the sign. The form nearly every file writes,
// "-0.998548": one to seven integer digits, a point and one to seven
// fraction digits, no exponent, read in two words. Fourteen digits stay
// below 2^53 and the power of ten is exact, so the one division rounds
// correctly.
static const char *read_double_fast(const char *p, const char *end,
                                    const char *limit, bool negative,
                                    double *value) {
  if (words_of_digits && limit - p >= 16) {
    uint64_t whole;
    __builtin_memcpy(&whole, p, 8);
    int whole_digits = leading_digits(whole);
    if (whole_digits > end - p) {
      whole_digits = int(end - p);
    }
    const char *point = p + whole_digits;
    if (whole_digits >= 1 && whole_digits <= 7 && point < end &&
        *point == '.') {
      uint64_t fraction;
      __builtin_memcpy(&fraction, point + 1, 8);
      int fraction_digits = leading_digits(fraction);
      if (fraction_digits > end - (point + 1)) {
        fraction_digits = int(end - (point + 1));
      }
      const char *next = point + 1 + fraction_digits;
      if (fraction_digits >= 1 && fraction_digits <= 7 &&
          !(next < end && (*next | 0x20) == 'e')) {
        uint64_t mantissa =
            digits_value(whole, whole_digits) * ten_to[fraction_digits] +
            digits_value(fraction, fraction_digits);
        double v = double(mantissa) / exact_ten_to[fraction_digits];
        *value = negative ? -v : v;
        return next;
      }
    }
  }
  return read_decimal(p, end, limit, negative, value);
}
#endif

const char *read_double(const char *p, const char *end, const char *limit,
                        double *value) {
  while (p < end && is_blank(*p)) {
    p++;
  }
  if (p == end) {
    return nullptr;
  }
  bool negative = false;
  if (*p == '-' || *p == '+') {
    negative = *p == '-';
    p++;
  }
#if MESHLARK_FAST_PATHS
  return read_double_fast(p, end, limit, negative, value);
#else
  (void)limit;
  return read_double_reference(p, end, negative, value);
#endif
}

const char *read_double(const char *p, const char *end, double *value) {
  return read_double(p, end, end, value);
}

unsigned read_three_doubles_one_by_one(const char *p, const char *end,
                                       const char *limit, double values[3],
                                       const char **bad_text,
                                       size_t *bad_length) {
  unsigned not_finite = 0;
  for (int i = 0; i < 3; i++) {
    const char *number = p;
    const char *next = read_double(p, end, limit, &values[i]);
    if (next == nullptr) {
      break;
    }
    if (!std::isfinite(values[i])) {
      if (not_finite == 0) {
        while (is_blank(*number)) {
          number++;
        }
        *bad_text = number;
        *bad_length = size_t(next - number);
      }
      not_finite |= 1u << i;
    }
    p = next;
  }
  return not_finite;
}

#if MESHLARK_SSE2
// Masks of the 32 bytes at p, bit i for byte i.
struct byte_masks {
  uint64_t blank, digit, point, minus;
};

static inline byte_masks masks_of(const char *p) {
  byte_masks m = {0, 0, 0, 0};
  for (int half = 0; half < 2; half++) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p) + half);
    // A range of bytes moved to the bottom of the signed bytes, -128 up,
    // is told by one signed comparison.
    __m128i blank = _mm_or_si128(
        _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(char(0x80 - '\t'))),
                       _mm_set1_epi8(char(0x80 + '\r' - '\t' + 1))),
        _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')));
    __m128i digit =
        _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(char(0x80 - '0'))),
                       _mm_set1_epi8(char(0x80 + 10)));
    int shift = 16 * half;
    m.blank |= uint64_t(unsigned(_mm_movemask_epi8(blank))) << shift;
    m.digit |= uint64_t(unsigned(_mm_movemask_epi8(digit))) << shift;
    m.point |= uint64_t(unsigned(
                   _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('.')))))
               << shift;
    m.minus |= uint64_t(unsigned(
                   _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('-')))))
               << shift;
  }
  return m;
}

// The first k bytes of a word, and '0' in the bytes after them. The rest
// of each table, past eight, is only read for lines that are then read
// number by number.
static constexpr uint64_t first_bytes[16] = {
    0,           0xFF,          0xFFFF,          0xFFFFFF,
    0xFFFFFFFF,  0xFFFFFFFFFFu, 0xFFFFFFFFFFFFu, 0xFFFFFFFFFFFFFFu,
    ~uint64_t(0)};
static constexpr uint64_t zeros_after[16] = {
    0x3030303030303030u, 0x3030303030303000u, 0x3030303030300000u,
    0x3030303030000000u, 0x3030303000000000u, 0x3030300000000000u,
    0x3030000000000000u, 0x3000000000000000u, 0};

// The bytes of a number at p, an optional minus and the whole digits
// (before bytes), a point, and the fraction digits, length bytes in all
// besides the point: without the point, first byte lowest, followed by
// '0's to eight. Read as eight digits, the minus as a zero, this is the
// number's digits times 10^(8 - length), so the point stands 8 - before
// bytes from the end.
static inline uint64_t digits_word(const char *p, int before, int length) {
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
static inline __m128i digits_of(__m128i v, __m128i *sign) {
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
static inline void values_of_three_eights(uint64_t w0, uint64_t w1, uint64_t w2,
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
static constexpr double point_divisor[16] = {1e8, 1e7, 1e6, 1e5, 1e4, 1e3,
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
unsigned read_three_doubles(const char *p, const char *end, const char *limit,
                            double values[3], const char **bad_text,
                            size_t *bad_length) {
#if MESHLARK_SSE2
  if (words_of_digits && limit - p >= 64 && end - p <= 32) {
    byte_masks m = masks_of(p);
    uint64_t inside = (uint64_t(1) << (end - p)) - 1;
    // Past the end counts as white space, so the last number stops there.
    uint64_t blank = (m.blank & inside) | ~inside;
    uint64_t filled = ~blank;
    uint64_t starts = filled & ~(filled << 1);
    uint64_t stops = blank & (filled << 1);
    uint64_t points = m.point & inside;
    // Every byte of the numbers must be a digit, one of their points or a
    // leading minus, and a digit must stand before each point.
    uint64_t other = (filled & ~(m.digit | m.point | (m.minus & starts))) |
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
