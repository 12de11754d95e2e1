// The long road of the number reader: std::from_chars, and strtod for the
// values that from_chars calls out of range.
#include "model/numbers.h"

#include <cctype>
#include <charconv>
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
  if (hex && !(digits < end && (std::isxdigit((unsigned char)*digits) ||
                                 *digits == '.'))) {
    return nullptr;  // "0x" alone is no number for "%lf"
  }
  double v = 0.0;
  std::from_chars_result r = std::from_chars(
      digits, end, v, hex ? std::chars_format::hex : std::chars_format::general);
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
