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

// The slow road for what the short form below does not take: long mantissas,
// large exponents, hexadecimal, "inf" and "nan". p is past the sign.
const char *read_double_slow(const char *p, const char *end, bool negative,
                             double *value);

// Reads one number at p after optional white space, as "%lf" does: an
// optional sign, decimal digits with an optional point and exponent, or
// hexadecimal, "inf", "infinity" and "nan". Returns the position after the
// number, or nullptr when none begins there (*value is then untouched). The
// value is strtod's, infinities and NaN included; the caller decides what a
// non-finite value becomes.
inline const char *read_double(const char *p, const char *end,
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
    while (p < end && is_digit(*p)) {
      mantissa = mantissa * 10 + unsigned(*p - '0');
      p++;
    }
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
