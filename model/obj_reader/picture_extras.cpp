// SPDX-License-Identifier: MIT
// The line and point elements and the vertex colours, kept for a thumbnail.
#include "model/obj_reader/picture_extras.h"

#include <climits>
#include <new>

#include "model/bytes_in/bytes.h"
#include "model/obj_grammar/face_line.h"
#include "model/obj_grammar/numbers.h"
#include "model/records/blocks.h"

MESHLARK_BEGIN_NAMESPACE

// What one element number costs until the records are made: its place in
// the list and its corner pointer.
constexpr long long number_bytes = sizeof(int64_t) + sizeof(vert_struct *);

void start_extras(picture_extras *x, bool keep, long long room) {
  x->keep = keep;
  x->colours_decided = false;
  x->colours = nullptr;
  x->elements.clear();
  x->numbers.clear();
  x->room = room;
  x->too_large = false;
  x->no_memory = false;
}

// Reads a whole number at p (an optional sign, digits); the position after
// it, or nullptr when none begins there. Past the range of int64_t it
// stays at the end of the range, out of every list.
static const char *read_whole(const char *p, const char *e, int64_t *value) {
  bool negative = p < e && *p == '-';
  if (p < e && (*p == '-' || *p == '+'))
    p++;
  if (p == e || *p < '0' || *p > '9')
    return nullptr;
  int64_t v = 0;
  for (; p < e && *p >= '0' && *p <= '9'; p++)
    v = v < INT64_MAX / 10 ? v * 10 + (*p - '0') : INT64_MAX;
  *value = negative ? -v : v;
  return p;
}

void note_element_line(picture_extras *x, const char *p, const char *e) {
  if (x->too_large || x->no_memory)
    return;
  picture_extras::element el = {*p == 'l', x->numbers.size(), 0};
  try {
    for (p++; p < e;) {
      while (p < e && is_blank(*p))
        p++;
      int64_t number = 0;
      const char *after = read_whole(p, e, &number);
      if (after == nullptr)
        break;
      // An element's corners and the elements are counted in ints.
      if ((x->room >= 0 && (x->room -= number_bytes) < 0) ||
          el.count == size_t(INT_MAX) || x->elements.size() == size_t(INT_MAX)) {
        x->too_large = true;
        return;
      }
      x->numbers.push_back(number);
      el.count++;
      // The rest of the corner, a texture number, is read past.
      p = after;
      while (p < e && !is_blank(*p))
        p++;
    }
    if (el.count > 0) {
      if (x->room >= 0 &&
          (x->room -= (long long)sizeof(face_struct)) < 0) {
        x->too_large = true;
        return;
      }
      x->elements.push_back(el);
    }
  } catch (const std::bad_alloc &) {
    x->no_memory = true;
  }
}

void note_vertex_colour(picture_extras *x, const char *p, const char *e,
                        int index, int num_vert) {
  double rgb[3];
  const char *at = e - p > 2 ? p + 2 : e;
  double skipped;
  bool whole = true;
  for (int i = 0; i < 3 && whole; i++)
    whole = (at = read_double(at, e, &skipped)) != nullptr;
  for (int i = 0; i < 3 && whole; i++)
    whole = (at = read_double(at, e, &rgb[i])) != nullptr;
  if (!x->colours_decided) {
    x->colours_decided = true;
    if (!whole)
      return;
    x->colours = static_cast<float *>(take_block(size_t(num_vert), 3 * sizeof(float)));
    if (x->colours == nullptr) {
      x->no_memory = true;
      return;
    }
  }
  float *c = x->colours + 3 * size_t(index);
  for (int i = 0; i < 3; i++)
    c[i] = whole ? float(rgb[i]) : -1.0f;
}

bool finish_extras(picture_extras *x, model_records *m) {
  if (x->colours_decided && x->colours != nullptr)
    m->vertex_colours = x->colours;
  size_t counts[2] = {0, 0};
  for (const auto &el : x->elements)
    counts[el.line ? 0 : 1]++;
  face_struct *lists[2] = {nullptr, nullptr};
  int filled[2] = {0, 0};
  for (int k = 0; k < 2; k++) {
    if (counts[k] == 0)
      continue;
    lists[k] =
        static_cast<face_struct *>(take_block(counts[k], sizeof(face_struct)));
    if (lists[k] == nullptr)
      return false;
  }
  for (const auto &el : x->elements) {
    const int k = el.line ? 0 : 1;
    auto **index = static_cast<vert_struct **>(
        take_block(el.count, sizeof(vert_struct *)));
    if (index == nullptr)
      return false;
    int kept = 0;
    for (size_t i = 0; i < el.count; i++) {
      bool relative = false;
      const int at = resolve_number(x->numbers[el.first + i], m->num_vert,
                                    &relative);
      if (at >= 0)
        index[kept++] = &m->vertices[at];
    }
    if (kept == 0)
      continue;
    face_struct &f = lists[k][filled[k]++];
    f.num = kept;
    f.index = index;
  }
  m->lines = lists[0];
  m->num_lines = filled[0];
  m->points = lists[1];
  m->num_points = filled[1];
  return true;
}

MESHLARK_END_NAMESPACE
