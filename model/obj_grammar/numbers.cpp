// SPDX-License-Identifier: MIT
// The number reader. The reference reads every number with std::from_chars
// (and gives those it calls out of range zero or an infinity, as strtod
// does); the fast path reads the short decimals most files write from words
// of digits. The three numbers of a vertex line read at once are in
// three_numbers.h.
#include "model/obj_grammar/numbers.h"

#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "model/obj_grammar/digit_words.h"
#include "normals/fast_paths.h"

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

// Whether a number that from_chars calls out of range, its mantissa and
// exponent at [digits, end) (hexadecimal digits and a binary exponent when
// hex), is at least 1. Out of range, it is either below half the least
// subnormal, where strtod gives zero, or past the largest double, where it
// gives an infinity; no number between comes here, so the place of the
// first significant digit and the exponent tell which, however long the
// text. The digits are looked at once; no copy is made.
static bool at_least_one(const char *digits, const char *end, bool hex) {
  const char *p = digits;
  auto is_mantissa_digit = [hex](char c) {
    return hex ? std::isxdigit((unsigned char)c) != 0 : is_digit(c);
  };
  // place: where the first significant digit stands, in digits, with 0 for
  // the last before the point and -1 for the first after it; first: its
  // value.
  int64_t place = 0;
  unsigned first = 0;
  for (; p < end && is_mantissa_digit(*p); p++) {
    if (first != 0) {
      place++;
    } else if (*p != '0') {
      first = unsigned(is_digit(*p) ? *p - '0' : (*p | 0x20) - 'a' + 10);
    }
  }
  if (p < end && *p == '.') {
    p++;
    for (int64_t after = -1; p < end && is_mantissa_digit(*p); p++, after--) {
      if (first == 0 && *p != '0') {
        first = unsigned(is_digit(*p) ? *p - '0' : (*p | 0x20) - 'a' + 10);
        place = after;
      }
    }
  }
  if (first == 0) {
    return false;
  }
  // A binary exponent counts bits: four a hexadecimal digit, and the bits
  // of the first digit above its lowest.
  int64_t scale = place;
  if (hex) {
    scale = 4 * place;
    for (unsigned b = first; b > 1; b >>= 1) {
      scale++;
    }
  }
  if (p < end && (*p | 0x20) == (hex ? 'p' : 'e')) {
    p++;
    bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) {
      p++;
    }
    // Far past any place the digits can reach, so the sum keeps its sign.
    int64_t exponent = 0;
    for (; p < end && is_digit(*p); p++) {
      if (exponent < (int64_t(1) << 40)) {
        exponent = exponent * 10 + (*p - '0');
      }
    }
    scale += negative ? -exponent : exponent;
  }
  return scale >= 0;
}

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
#if !(FLT_EVAL_METHOD == 0 || FLT_EVAL_METHOD == 1)
  // Where doubles are evaluated in extended precision (x87) from_chars's
  // quick path rounds some short decimals twice and gives the double next
  // to the right one; strtod, on a copy of the number, rounds them
  // correctly. A long copy that cannot be had keeps from_chars's value.
  if (r.ec == std::errc() && !hex) {
    char small[800];
    size_t n = size_t(r.ptr - p);
    char *text =
        n < sizeof small ? small : static_cast<char *>(std::malloc(n + 1));
    if (text != nullptr) {
      std::memcpy(text, p, n);
      text[n] = '\0';
      v = std::strtod(text, nullptr);
      if (text != small) {
        std::free(text);
      }
    }
  }
#endif
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow or underflow, as strtod reads them: an infinity or zero.
    v = at_least_one(digits, r.ptr, hex) ? HUGE_VAL : 0.0;
  }
  *value = negative ? -v : v;
  return skip_bare_exponent(digits, r.ptr, end, hex ? 'p' : 'e');
}

#if MESHLARK_FAST_PATHS
// mantissa divided by power (or times it), both exact doubles, into
// *value rounded correctly; false where that cannot be had at once, for
// the caller to take the exact path. Where doubles are evaluated in extended
// precision (x87, FLT_EVAL_METHOD 2) the result is rounded twice, to 64
// bits and then to 53, and is wrong when the first rounding lands halfway
// between two doubles: that case, and only that one, is handed back.
static bool scale_exactly(double mantissa, double power, bool divide,
                          double *value) {
#if FLT_EVAL_METHOD == 0 || FLT_EVAL_METHOD == 1
  *value = divide ? mantissa / power : mantissa * power;
  return true;
#else
  long double wide =
      divide ? (long double)mantissa / power : (long double)mantissa * power;
  // Stored, so rounded to a double here and not kept wide in a register.
  volatile double stored = double(wide);
  double narrow = stored;
  // Both differences are exact in extended precision.
  long double off = wide - narrow;
  if (off != 0) {
    long double step =
        (long double)std::nextafter(narrow, off > 0 ? HUGE_VAL : -HUGE_VAL) -
        narrow;
    if (2 * off == step) {
      return false;
    }
  }
  *value = narrow;
  return true;
#endif
}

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
  double v;
  if (digits <= 19 && mantissa <= (uint64_t(1) << 53) && scale >= -22 &&
      scale <= 22 &&
      scale_exactly(double(mantissa), exact_ten_to[scale < 0 ? -scale : scale],
                    scale < 0, &v)) {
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
        double v;
        if (scale_exactly(double(mantissa), exact_ten_to[fraction_digits], true,
                          &v)) {
          *value = negative ? -v : v;
          return next;
        }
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

MESHLARK_END_NAMESPACE
