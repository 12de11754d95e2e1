// SPDX-License-Identifier: MIT
// The fix-ups of the records after the second pass.
#include "model/obj_reader/fix_ups.h"

#include <cstdint>

#include "normals/normal.h"

MESHLARK_BEGIN_NAMESPACE

static bool points_into(const vert_struct *p, const vert_struct *array, int n) {
  auto a = reinterpret_cast<uintptr_t>(array);
  auto q = reinterpret_cast<uintptr_t>(p);
  return q >= a && q < a + uintptr_t(n) * sizeof(vert_struct);
}

// In a file without normal lines the faces in the pair layout are those of
// the vertex form: their normal pointers lead into the normal array.
static bool in_pair_layout(const face_struct &f, const model_records &m) {
  return f.num > 0 && points_into(f.index[0], m.nvertices, m.num_vert);
}

void feed_normals_again(const model_records &m) {
  initialize_normal(m.nvertices, m.num_vert);
  normal_triangle(-1, 0.0, 0.0, 0.0, m.nvertices);
  for (int i = 0; i < m.num_faces; i++) {
    const face_struct &f = m.faces[i];
    if (f.tri_strip != 2) {
      normal_triangle(-1, 0.0, 0.0, 0.0, m.nvertices);
    }
    if (!in_pair_layout(f, m)) {
      continue;
    }
    for (int c = 1; c < f.num; c += 2) {
      const vert_struct *v = f.index[c];
      normal_triangle(int(v - m.vertices), v->x, v->y, v->z, m.nvertices);
    }
  }
}

void bring_faces_to_flag(const model_records &m) {
  for (int i = 0; i < m.num_faces; i++) {
    face_struct &f = m.faces[i];
    if (f.num == 0 || in_pair_layout(f, m) == (m.normals != 0)) {
      continue;
    }
    if (m.normals != 0) {
      // Vertex-only to pairs, from the back so nothing is overwritten
      // before it is moved; each normal is its vertex's generated one.
      int k = f.num;
      for (int c = k - 1; c >= 0; c--) {
        vert_struct *v = f.index[c];
        f.index[2 * c + 1] = v;
        f.index[2 * c] = m.nvertices + (v - m.vertices);
      }
      f.num = 2 * k;
    } else {
      int k = f.num / 2;
      for (int c = 0; c < k; c++) {
        f.index[c] = f.index[2 * c + 1];
      }
      for (int c = k; c < 2 * k; c++) {
        f.index[c] = nullptr;
      }
      f.num = k;
    }
  }
}

MESHLARK_END_NAMESPACE
