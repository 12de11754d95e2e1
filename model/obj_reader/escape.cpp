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

// The code point of the valid UTF-8 sequence of length bytes at p.
static unsigned code_point(const unsigned char *p, size_t length) {
  if (length == 1) {
    return p[0];
  }
  unsigned c = p[0] & (0x7F >> length);
  for (size_t i = 1; i < length; i++) {
    c = c << 6 | (p[i] & 0x3F);
  }
  return c;
}

// The characters escaped besides the controls, from Unicode 15.0: every
// code point that is Default_Ignorable_Code_Point (DerivedCoreProperties)
// or of the general category Cf, Zl or Zp (UnicodeData), as ranges in
// order. scripts/escape_table.py makes it from those two files.
static const unsigned unseen[][2] = {
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x0600, 0x0605},
    {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x115F, 0x1160},
    {0x17B4, 0x17B5},   {0x180B, 0x180F},   {0x200B, 0x200F},
    {0x2028, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},
    {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},
    {0xFFF0, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0000, 0xE0FFF},
};

// Whether the valid UTF-8 sequence of length bytes at p is escaped: a
// control (C0, DEL, C1) or a character of the table above.
static bool is_unseen(const unsigned char *p, size_t length) {
  const unsigned c = code_point(p, length);
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
    return true;
  }
  size_t low = 0, high = sizeof unseen / sizeof unseen[0];
  while (low < high) {
    const size_t mid = (low + high) / 2;
    if (c < unseen[mid][0]) {
      high = mid;
    } else if (c > unseen[mid][1]) {
      low = mid + 1;
    } else {
      return true;
    }
  }
  return false;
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
    if (p[i] == '\\') {
      *out++ = '\\';
      *out++ = '\\';
      i++;
    } else if (length == 0 || is_unseen(p + i, length)) {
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
