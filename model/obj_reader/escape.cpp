// SPDX-License-Identifier: MIT
// Escaping of bytes for messages.
#include "model/obj_reader/escape.h"

#include "normals/fast_paths.h"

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

// Whether the valid UTF-8 sequence of length bytes at p is a control: C0,
// DEL, a C1 control (U+0080 to U+009F, C2 80 to C2 9F), or one of the
// format characters that reorder or hide the text around them on a
// terminal: the bidirectional marks, embeddings, overrides and isolates
// (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) and the
// zero-width ones beside them (U+200B to U+200D).
static bool is_control(const unsigned char *p, size_t length) {
  switch (length) {
  case 1: return p[0] < 0x20 || p[0] == 0x7f;
  case 2:
    return (p[0] == 0xC2 && p[1] < 0xA0) || (p[0] == 0xD8 && p[1] == 0x9C);
  case 3:
    return p[0] == 0xE2 &&
           ((p[1] == 0x80 && ((p[2] >= 0x8B && p[2] <= 0x8F) ||
                              (p[2] >= 0xAA && p[2] <= 0xAE))) ||
            (p[1] == 0x81 && p[2] >= 0xA6 && p[2] <= 0xA9));
  default: return false;
  }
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
    if (length == 0 || is_control(p + i, length)) {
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
