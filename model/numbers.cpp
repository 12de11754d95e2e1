// The long road of the number reader: std::from_chars, and strtod for the
// values that from_chars calls out of range.
#include "model/numbers.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

// Steps over an exponent mark that no digits follow ("1e", "1e+"), as "%lf"
// does; from_chars leaves it in place.
static const char *skip_bare_exponent(const char *p, const char *end,
                                      char mark) {
  if (p < end && (*p | 0x20) == mark) {
    p++;
    if (p < end && (*p == '+' || *p == '-')) {
      p++;
    }
  }
  return p;
}

const char *read_double_slow(const char *p, const char *end, bool negative,
                             double *value) {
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
  std::from_chars_result r = std::from_chars(digits, end, v,
                                             hex ? std::chars_format::hex
                                                 : std::chars_format::general);
  if (r.ec == std::errc::invalid_argument) {
    return nullptr;
  }
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow or underflow: strtod's value (an infinity, zero or a
    // subnormal) on a copy of just this number.
    std::string text(p, r.ptr);
    v = std::strtod(text.c_str(), nullptr);
  }
  *value = negative ? -v : v;
  return skip_bare_exponent(r.ptr, end, hex ? 'p' : 'e');
}

const char *read_decimal(const char *p, const char *end, const char *limit,
                         bool negative, double *value) {
  // Hexadecimal, "inf", "nan" and what is no number at all.
  if (p == end ||
      !(is_digit(*p) || (*p == '.' && p + 1 < end && is_digit(p[1])))) {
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
  if (digits <= 19 && mantissa <= (uint64_t(1) << 53) && scale >= -22 &&
      scale <= 22) {
    double v = double(mantissa);
    v = scale < 0 ? v / exact_ten_to[-scale] : v * exact_ten_to[scale];
    *value = negative ? -v : v;
    return p;
  }
  return read_double_slow(start, end, negative, value);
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
