// The first pass's count of the lines of each kind. Internal to the reader.
#pragma once

#include "model/fast_paths.h"

MESHLARK_BEGIN_NAMESPACE

// Vertex lines ("v"; "v" alone too, but not "vn" or "vt"), normal lines
// ("vn") and face lines ("f", "t", "q"): the kind is told by a line's first
// two characters alone.
struct line_kinds {
  long long vert;
  long long nvert;
  long long faces;
};

// Counts one line by its first two characters, '\0' for those it lacks.
inline void count_line_kind(char first, char second, line_kinds *n) {
  if (first == 'v') {
    n->nvert += second == 'n';
    n->vert += second != 'n' && second != 't';
  } else if (first == 'f' || first == 't' || first == 'q') {
    n->faces++;
  }
}

// Counts the lines that start in [from, to) of the text [begin, end): a
// line starts at begin and after every newline. A line's second character
// may lie at or past to, never at or past end.
void count_line_kinds(const char *begin, const char *from, const char *to,
                      const char *end, line_kinds *n);

MESHLARK_END_NAMESPACE
