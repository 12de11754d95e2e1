// SPDX-License-Identifier: MIT
// Smooth vertex normals accumulated from a stream of strip corners.
#pragma once

#include <cstdint>

#include "normals/fast_paths.h"
#include "normals/records.h"

MESHLARK_BEGIN_NAMESPACE

// Sets entries 0 to vert-1 of the normal array to (0, 0, 0).
void initialize_normal(vert_struct *nvertices, int vert);

// Feeds one corner: id is its vertex number (0-based, within the normal
// array) and (x, y, z) its position. id -1 starts a new strip and reads
// nothing else. Triangles form in triangle-strip order; each adds its
// unnormalised (area-weighted) normal into the entries of its corners.
void normal_triangle(int id, double x, double y, double z,
                     vert_struct *nvertices);

// Feeds count corners of a face in the pair layout, in order, as count calls
// of normal_triangle would: corner c's vertex is the entry of vertices that
// corners[2c+1] points at.
void normal_pairs(vert_struct *const *corners, int count,
                  const vert_struct *vertices, vert_struct *nvertices);

// Starts a new strip, as normal_triangle with id -1 does, but only when the
// next corner is fed by either function above: a triangle that follows is
// then fed in one step, without writing the reset first. Nothing else reads
// the strip, so the result is that of an immediate reset.
void normal_defer_reset();

// Writes the unnormalised normal (P2 - P1) x (P3 - P1) of triangle P1 P2 P3.
void get_normal(double x1, double y1, double z1, double x2, double y2,
                double z2, double x3, double y3, double z3, double *x,
                double *y, double *z);

// Scales entries 0 to vert-1 to unit length; a zero entry stays zero.
void normalize(vert_struct *nvertices, int vert);

// The normals of a finished model, as feeding the corners of faces[0] to
// faces[num_faces-1] in order would: each face after a reset unless it
// continues a strip (tri_strip 2), and fed only when its corners are in the
// pair layout with their normals in nvertices (a face of the vertex-only
// layout just resets). The sums are added into entries 0 to num_vert-1
// (zeroed first for the sums alone) and, with scale, then normalized. The
// strip is reset before and after. For a model without normal lines.
void generate_normals(const face_struct *faces, int num_faces,
                      const vert_struct *vertices, int num_vert,
                      vert_struct *nvertices, bool scale);

// Whether generate_normals feeds face f: its first normal pointer leads
// into the normal array of num_vert entries.
inline bool fed_face(const face_struct &f, const vert_struct *nvertices,
                     int num_vert) {
  if (f.num <= 0) {
    return false;
  }
  auto a = reinterpret_cast<uintptr_t>(nvertices);
  auto n = reinterpret_cast<uintptr_t>(f.index[0]);
  return n >= a && n < a + uintptr_t(num_vert) * sizeof(vert_struct);
}

// Whether generate_normals cuts a model of this many faces into parts that
// run at once: a reader that feeds corners as it reads leaves such a model
// to generate_normals after the reading instead. false with the fast paths
// off.
bool normals_in_parts(long long faces);

// generate_normals' fast path (normal_fast.cpp): the same sums and scaling
// in parts by vertex range, each part walking only the stretches of faces
// that reach its vertices. false, with nothing written, when it does not
// take the model.
bool generate_normals_in_parts(const face_struct *faces, int num_faces,
                               const vert_struct *vertices, int num_vert,
                               vert_struct *nvertices, bool scale);

MESHLARK_END_NAMESPACE
