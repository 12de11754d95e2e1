// SPDX-License-Identifier: MIT
// The fast loader: fast_obj (single precision; index 0 of each of its
// arrays is a default entry of its own, not a line of the file).
#include <fast_obj.h>

#include "bench/loaders.h"

namespace {

fastObjMesh *kept;

// fast_obj's count without its default entry.
uint64_t lines(unsigned int count) { return count > 0 ? count - 1 : 0; }

}  // namespace

bool load_fast_obj(const char *path, std::string *error) {
  kept = fast_obj_read(path);
  if (kept == nullptr)
    *error = "fast_obj failed";
  return kept != nullptr;
}

void describe_fast_obj(load_counts *counts) {
  const fastObjMesh &m = *kept;
  counts->vertices = lines(m.position_count);
  counts->normals = lines(m.normal_count);
  counts->faces = m.face_count;
  counts->strip_faces = 0;
  counts->normals_flag = -1;
  counts->record_bytes =
      (3 * uint64_t(m.position_count) + 2 * uint64_t(m.texcoord_count) +
       3 * uint64_t(m.normal_count) + 3 * uint64_t(m.color_count)) *
          sizeof(float) +
      uint64_t(m.index_count) * sizeof(fastObjIndex) +
      2 * uint64_t(m.face_count) * sizeof(unsigned int);
  empty_box(counts->box);
  for (unsigned int i = 1; i < m.position_count; ++i)
    widen_box(counts->box, m.positions[3 * i], m.positions[3 * i + 1],
              m.positions[3 * i + 2]);
}

void release_fast_obj() {
  fast_obj_destroy(kept);
  kept = nullptr;
}
