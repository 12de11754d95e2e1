// Reading the decimal numbers of vertex and normal lines: as "%lf" reads
// them, with the value strtod gives. Internal to the reader.
#pragma once

#include <cstddef>
#include <cstdint>

// White space as "%lf" skips it: blank, tab, newline, vertical tab, form feed,
// carriage return.
inline bool is_blank(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

inline bool is_digit(unsigned char c) { return unsigned(c - '0') < 10u; }

// Runs of digits are read eight bytes at a time where the memory allows:
// "limit" is the end of what may be read, at or after the end of the text,
// and digits past the end of the text never count.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
inline constexpr bool words_of_digits = true;
#else
inline constexpr bool words_of_digits = false;
#endif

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
// eights.
inline uint64_t digits_value(uint64_t w, int k) {
  w = (w - 0x3030303030303030u) << (8 * (8 - k));
  w = w * 10 + (w >> 8);
  w = ((w & 0x000000FF000000FFu) * (100 + (uint64_t(1000000) << 32)) +
       ((w >> 16) & 0x000000FF000000FFu) * (1 + (uint64_t(10000) << 32))) >>
      32;
  return w & 0xFFFFFFFFu;
}

// Adds the run of digits at p to *value (times ten for each); returns the
// end of the run. The value wraps past 19 digits: callers count them.
inline const char *add_digits(const char *p, const char *end, const char *limit,
                              uint64_t *value) {
  static const uint64_t scale[] = {1,      10,      100,      1000,     10000,
                                   100000, 1000000, 10000000, 100000000};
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
      v = v * scale[k] + digits_value(w, k);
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

// The slow road for what the short form below does not take: long mantissas,
// large exponents, hexadecimal, "inf" and "nan". p is past the sign.
const char *read_double_slow(const char *p, const char *end, bool negative,
                             double *value);

// Reads one number at p after optional white space, as "%lf" does: an
// optional sign, decimal digits with an optional point and exponent, or
// hexadecimal, "inf", "infinity" and "nan". Returns the position after the
// number, or nullptr when none begins there (*value is then untouched). The
// value is strtod's, infinities and NaN included; the caller decides what a
// non-finite value becomes. The memory up to limit (at or after end) may be
// looked at in whole words; nothing past end is taken.
inline const char *read_double(const char *p, const char *end,
                               const char *limit, double *value) {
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
  // Hexadecimal, "inf", "nan" and what is no number at all.
  if (p == end || !(is_digit(*p) || (*p == '.' && p + 1 < end &&
                                     is_digit(p[1])))) {
    return read_double_slow(p, end, negative, value);
  }
  if (*p == '0' && p + 1 < end && (p[1] == 'x' || p[1] == 'X')) {
    return read_double_slow(p, end, negative, value);
  }
  // Short decimals: a mantissa within 2^53 and a power of ten up to 22 are
  // both exact as doubles, so one multiplication or division gives the
  // correctly rounded result. Up to 19 digits the mantissa cannot overflow;
  // longer ones (leading zeros included) go the long road.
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
  static const double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,
                                  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17,
                                  1e18, 1e19, 1e20, 1e21, 1e22};
  if (digits <= 19 && mantissa <= (uint64_t(1) << 53) && scale >= -22 &&
      scale <= 22) {
    double v = double(mantissa);
    v = scale < 0 ? v / powers[-scale] : v * powers[scale];
    *value = negative ? -v : v;
    return p;
  }
  return read_double_slow(start, end, negative, value);
}

// The same, reading nothing past the end of the text.
inline const char *read_double(const char *p, const char *end, double *value) {
  return read_double(p, end, end, value);
}
