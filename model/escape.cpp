// Escaping of bytes for messages.
#include "model/escape.h"

#include "model/fast_paths.h"

MESHLARK_BEGIN_NAMESPACE

// The length of the valid UTF-8 sequence at p (n > 0 bytes left), or 0
// when the byte at p starts none: overlong forms, surrogates and code
// points past U+10FFFF are not valid.
static size_t utf8_length(const unsigned char *p, size_t n) {
  unsigned c = p[0];
  if (c < 0x80) {
    return 1;
  }
  size_t length;
  unsigned low = 0x80, high = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    low = c == 0xE0 ? 0xA0 : low;
    high = c == 0xED ? 0x9F : high;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    low = c == 0xF0 ? 0x90 : low;
    high = c == 0xF4 ? 0x8F : high;
  } else {
    return 0;
  }
  if (n < length || p[1] < low || p[1] > high) {
    return 0;
  }
  for (size_t i = 2; i < length; i++) {
    if ((p[i] & 0xC0) != 0x80) {
      return 0;
    }
  }
  return length;
}

static char *escape_byte(unsigned char c, char *out) {
  static const char hex[] = "0123456789abcdef";
  *out++ = '\\';
  if (c == '\n' || c == '\r' || c == '\t') {
    *out++ = c == '\n' ? 'n' : c == '\r' ? 'r' : 't';
    return out;
  }
  *out++ = 'x';
  *out++ = hex[c >> 4];
  *out++ = hex[c & 15];
  return out;
}

size_t escape_text(const char *text, size_t n, size_t most, char *out) {
  auto *p = reinterpret_cast<const unsigned char *>(text);
  size_t i = 0;
  while (i < n && i < most) {
    size_t length = utf8_length(p + i, n - i);
    // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
    bool control = length == 1 ? p[i] < 0x20 || p[i] == 0x7f
                               : length == 2 && p[i] == 0xC2 && p[i + 1] < 0xA0;
    if (length == 0 || control) {
      size_t bytes = length == 0 ? 1 : length;
      for (size_t k = 0; k < bytes; k++) {
        out = escape_byte(p[i + k], out);
      }
      i += bytes;
    } else {
      for (size_t k = 0; k < length; k++) {
        *out++ = char(p[i + k]);
      }
      i += length;
    }
  }
  *out = '\0';
  return i;
}

std::string escaped(const char *p, size_t n) {
  std::string out(escaped_room(n), '\0');
  escape_text(p, n, n, &out[0]);
  out.resize(out.find('\0'));
  return out;
}

MESHLARK_END_NAMESPACE
