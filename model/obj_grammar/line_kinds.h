// SPDX-License-Identifier: MIT
// The kind of a line, and the first pass's count of the lines of each
// kind. Internal to the reader.
#pragma once

#include "normals/fast_paths.h"

MESHLARK_BEGIN_NAMESPACE

// What a line is, told by its first two bytes alone.
enum line_kind {
  LINE_IGNORED,   // an empty line, a comment, "vt", a kind of no meaning here
  LINE_VERTEX,    // "v", alone or with any second byte but 'n' and 't'
  LINE_NORMAL,    // "vn"
  LINE_FACE,      // "f", "t" or "q"
  LINE_INDENTED,  // a blank or a tab first: ignored, and told once
  LINE_ELEMENT,   // "l" or "p": not drawn, but counted
};

// The one rule for the kind of a line: its first and second bytes, '\0' for
// those it lacks. The second byte matters only after a 'v'
// (kind_needs_second). The counting pass, the carry of long lines, the
// pipe's copy and the filling pass all decide by it; the AVX2 counter is
// tested against it over every two-byte start.
// Tests in the order of how common the kinds are, which the filling pass's
// branches follow once this is inlined there.
inline line_kind kind_of_line(char first, char second) {
  if (first == 'v') {
    return second == 'n'   ? LINE_NORMAL
           : second == 't' ? LINE_IGNORED
                           : LINE_VERTEX;
  }
  if (first == 'f' || first == 't' || first == 'q') {
    return LINE_FACE;
  }
  if (first == ' ' || first == '\t') {
    return LINE_INDENTED;
  }
  return first == 'l' || first == 'p' ? LINE_ELEMENT : LINE_IGNORED;
}

// Whether the kind of a line that starts with first waits for its second byte.
inline bool kind_needs_second(char first) { return first == 'v'; }

// Whether c, after an indented line's white space, would start a vertex,
// normal or face line: such a line is told, as though it began there.
inline bool is_kind_letter(char c) {
  line_kind kind = kind_of_line(c, '\0');
  return kind == LINE_VERTEX || kind == LINE_FACE;
}

// Whether a pass reads a line that begins with first and second past those
// bytes (the line walk's line_is_read): not an ignored line, and not an
// element, of which only the second byte is looked at.
inline bool read_past_kind(char first, char second) {
  line_kind kind = kind_of_line(first, second);
  return kind != LINE_IGNORED && kind != LINE_ELEMENT;
}

// The first pass's counts: vertex, normal and face lines, of the kinds
// kind_of_line tells.
struct line_kinds {
  long long vert;
  long long nvert;
  long long faces;
};

// Counts one line by its first two characters, '\0' for those it lacks.
inline void count_line_kind(char first, char second, line_kinds *n) {
  line_kind kind = kind_of_line(first, second);
  n->vert += kind == LINE_VERTEX;
  n->nvert += kind == LINE_NORMAL;
  n->faces += kind == LINE_FACE;
}

// Counts the lines that start in [from, to) of the text [begin, end): a
// line starts at begin and after every newline. A line's second character
// may lie at or past to, never at or past end.
void count_line_kinds(const char *begin, const char *from, const char *to,
                      const char *end, line_kinds *n);

MESHLARK_END_NAMESPACE
