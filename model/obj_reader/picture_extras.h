// SPDX-License-Identifier: MIT
// What a reading keeps for a thumbnail beyond the viewer's records: the line
// and point elements and the vertices' own colours. Internal to the reader.
#pragma once

#include <cstdint>
#include <vector>

#include "model/obj_reader/reader_tools.h"
#include "normals/fast_paths.h"

MESHLARK_BEGIN_NAMESPACE

struct picture_extras {
  bool keep;  // set_picture_extras: the rest is gathered only then
  // Colours are read when the first vertex line has three numbers after
  // its coordinates; otherwise no vertex line is looked at again.
  bool colours_decided;
  float *colours;  // three a vertex, a red of -1 for a vertex without
  // The element lines' numbers as written, one run per element.
  struct element {
    bool line;  // "l"; "p" otherwise
    size_t first;
    size_t count;
  };
  std::vector<element> elements;
  std::vector<int64_t> numbers;
  long long room;  // bytes the elements may take (negative: no bound)
  bool too_large;  // they would take more: the reading stops
  bool no_memory;
};

// A fresh gathering, kept or not, whose elements may take room bytes
// (negative: no bound).
void start_extras(picture_extras *x, bool keep, long long room);

// An "l" or "p" line [p, e): its vertex numbers, each the first number of a
// corner ("v", "v/t"), up to the first word that starts with no number.
void note_element_line(picture_extras *x, const char *p, const char *e);

// Vertex line [p, e), the index-th: its colour, after the coordinates.
void note_vertex_colour(picture_extras *x, const char *p, const char *e,
                        int index, int num_vert);

// Whether vertex lines are still to be looked at for colours.
inline bool wants_colours(const picture_extras &x) {
  return x.keep && (!x.colours_decided || x.colours != nullptr);
}

// After the pass: the elements as records of vertex pointers into m, those
// whose numbers are not in the list dropped, and the colours; false when
// memory ran out.
bool finish_extras(picture_extras *x, model_records *m);

MESHLARK_END_NAMESPACE
