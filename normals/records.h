// SPDX-License-Identifier: MIT
// The records of one model in memory: the reader fills them, normal
// generation adds into the normals, the viewer draws them. Here, below both
// libraries, so that normals/ needs nothing of model/; model/mesh.h, the
// reader's header, includes them.
#pragma once

// A vertex position or a normal direction.
struct vert_struct {
  double x;
  double y;
  double z;
};

// A per-face colour reference; nothing sets or reads it.
struct color_struct {};

// One face line of the file.
//   tri_strip: 0 polygon ("f"), 1 triangle strip ("t"), 2 continuation ("q")
//              of the primitive of the face before.
//   num:       how many entries of index the renderer reads.
//   index:     the corners. With the model's normals flag non-zero, the pair
//              layout: entry 2c the normal, entry 2c+1 the vertex of corner c.
//              With the flag zero, entry c is the vertex of corner c.
struct face_struct {
  int tri_strip;
  int num;
  color_struct *color;
  vert_struct **index;
};
