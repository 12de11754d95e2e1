// SPDX-License-Identifier: MIT
// Checks a model the way the renderer will walk it.
#include "fuzz/model_check.h"

#include <cmath>
#include <cstring>
#include <functional>

// Entries of the normal array: one per normal line, or one per vertex when
// the file had none and the reader generated them.
static long normal_entries(const model_records *model) {
  return model->num_nvert > 0 ? model->num_nvert : model->num_vert;
}

// Pointer comparisons across unrelated arrays go through std::less, which is
// a total order even where the built-in < is not.
static bool within(const vert_struct *p, const vert_struct *first, long count,
                   long *index) {
  if (first == nullptr || count <= 0)
    return false;
  std::less<const vert_struct *> before;
  if (before(p, first) || !before(p, first + count))
    return false;
  *index = static_cast<long>(p - first);
  return true;
}

char entry_place(const model_records *model, const vert_struct *entry,
                 long *index) {
  if (within(entry, model->vertices, model->num_vert, index))
    return 'V';
  if (within(entry, model->nvertices, normal_entries(model), index))
    return 'N';
  return 0;
}

static bool finite(const vert_struct *p) {
  return std::isfinite(p->x) && std::isfinite(p->y) && std::isfinite(p->z);
}

static bool fail(std::string *what, const std::string &text) {
  *what = text;
  return false;
}

bool check_model(const model_records *model, std::string *what) {
  if (model->num_faces < 0 || model->num_vert < 0 || model->num_nvert < 0) {
    return fail(what, "negative count");
  }
  if (model->num_nvert > 0 ? model->normals != model->num_nvert
                           : model->normals != 0 && model->normals != 1) {
    return fail(what, "normals flag " + std::to_string(model->normals) +
                          " with " + std::to_string(model->num_nvert) +
                          " normal lines");
  }
  for (long i = 0; i < model->num_vert; ++i) {
    if (!finite(&model->vertices[i]))
      return fail(what, "vertex " + std::to_string(i) + " not finite");
  }
  // Generated normals are scaled to unit length exactly when the flag says
  // the renderer uses them; a vertex no triangle reached keeps (0, 0, 0).
  // With the flag clear nothing reads the array: its sums stay unscaled and
  // may have overflowed, which is harmless.
  bool unit = model->num_nvert == 0 && model->normals != 0;
  const long read_normals = model->normals != 0 ? normal_entries(model) : 0;
  for (long i = 0; i < read_normals; ++i) {
    const vert_struct *n = &model->nvertices[i];
    if (!finite(n))
      return fail(what, "normal " + std::to_string(i) + " not finite");
    double length = std::sqrt(n->x * n->x + n->y * n->y + n->z * n->z);
    if (unit && length != 0 && std::fabs(length - 1) > 1e-6) {
      return fail(what, "generated normal " + std::to_string(i) +
                            " of length " + std::to_string(length));
    }
  }
  if (model->num_faces > 0 && model->faces == nullptr)
    return fail(what, "no face array");
  for (long f = 0; f < model->num_faces; ++f) {
    const face_struct *face = &model->faces[f];
    std::string at = "face " + std::to_string(f) + ": ";
    if (face->tri_strip < 0 || face->tri_strip > 2) {
      return fail(what, at + "kind " + std::to_string(face->tri_strip));
    }
    if (face->num < 0)
      return fail(what, at + "num " + std::to_string(face->num));
    if (face->num > 0 && face->index == nullptr)
      return fail(what, at + "no index array");
    if (model->normals != 0 && face->num % 2 != 0) {
      return fail(what, at + "odd num " + std::to_string(face->num) +
                            " in the pair layout");
    }
    for (int s = 0; s < face->num; ++s) {
      const vert_struct *p = face->index[s];
      long index;
      char place = p == nullptr ? 0 : entry_place(model, p, &index);
      // The renderer sends even entries as normals when the flag is set,
      // everything else as vertices.
      char wanted = model->normals != 0 && s % 2 == 0 ? 'N' : 'V';
      if (place != wanted) {
        return fail(what,
                    at + "entry " + std::to_string(s) + " points " +
                        (place == 0 ? std::string("outside both arrays")
                                    : std::string("into the wrong array")));
      }
      if (!finite(p))
        return fail(what, at + "entry " + std::to_string(s) + " not finite");
    }
  }
  return true;
}

bool check_box(const double box[6], int num_vert, std::string *what) {
  for (int i = 0; i < 6; ++i) {
    if (!std::isfinite(box[i]))
      return fail(what, "bounding box not finite");
  }
  for (int axis = 0; axis < 3; ++axis) {
    double high = box[2 * axis], low = box[2 * axis + 1];
    bool untouched = high == -empty_box_start && low == empty_box_start;
    if (num_vert == 0 ? !untouched : low > high) {
      return fail(what, "bounding box axis " + std::to_string(axis) + " is " +
                            std::to_string(low) + " to " +
                            std::to_string(high));
    }
  }
  return true;
}

// FNV-1a over the bytes given.
static void mix(uint64_t *hash, const void *data, size_t size) {
  const unsigned char *bytes = static_cast<const unsigned char *>(data);
  for (size_t i = 0; i < size; ++i) {
    *hash ^= bytes[i];
    *hash *= 1099511628211ull;
  }
}

uint64_t model_digest(const model_records *model) {
  uint64_t hash = 14695981039346656037ull;
  int counts[4] = {model->num_faces, model->normals, model->num_vert,
                   model->num_nvert};
  mix(&hash, counts, sizeof counts);
  for (long i = 0; i < model->num_vert; ++i)
    mix(&hash, &model->vertices[i], sizeof(vert_struct));
  for (long i = 0; i < normal_entries(model); ++i)
    mix(&hash, &model->nvertices[i], sizeof(vert_struct));
  for (long f = 0; f < model->num_faces; ++f) {
    const face_struct *face = &model->faces[f];
    int head[2] = {face->tri_strip, face->num};
    mix(&hash, head, sizeof head);
    for (int s = 0; s < face->num; ++s) {
      long index = -1;
      char place = entry_place(model, face->index[s], &index);
      mix(&hash, &place, 1);
      mix(&hash, &index, sizeof index);
    }
  }
  return hash;
}
