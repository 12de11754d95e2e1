// SPDX-License-Identifier: MIT
// The fix-ups of the records after the second pass.
#include "model/obj_reader/fix_ups.h"

#include "normals/normal.h"

MESHLARK_BEGIN_NAMESPACE

// In a file without normal lines the faces in the pair layout are those of
// the vertex form: their normal pointers lead into the normal array, as
// generation tells its fed faces.
static bool in_pair_layout(const face_struct &f, const model_records &m) {
  return fed_face(f, m.nvertices, m.num_vert);
}

void feed_normals_again(const model_records &m, bool scale) {
  initialize_normal(m.nvertices, m.num_vert);
  generate_normals(m.faces, m.num_faces, m.vertices, m.num_vert, m.nvertices,
                   scale);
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
