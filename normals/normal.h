// SPDX-License-Identifier: MIT
// Smooth vertex normals accumulated from a stream of strip corners.
#pragma once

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

MESHLARK_END_NAMESPACE
