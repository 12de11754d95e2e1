// SPDX-License-Identifier: MIT
// What the thumbnail's drawing in one context and its drawing in parts
// share. Internal to the viewer.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include <chrono>
#include <vector>

#include "model/mesh.h"
#include "model/obj_reader/reader_tools.h"
#include "viewer/thumbnail_fit.h"

using clock_type = std::chrono::steady_clock;

// Everything a thumbnail draws and the box it is fitted to.
struct scene {
  const model_records *m;
  thumbnail_fit fit;
  int size;
  clock_type::time_point deadline;
  const char *late;  // why the drawing stopped past the deadline, or null
  // Vertices that only a file of bare vertex lines has: all drawn as points.
  bool cloud;
  bool fences;     // the renderer has GL_ARB_sync
  GLsync pending;  // set after the latest piece, or null
  // The faces drawn by corners: from first_face to end_face, a primitive's
  // start and the end of one.
  int first_face, end_face;
};

// The faces cut into at most count runs of about as many faces each, each
// at the first primitive's start from its share on: run k is from
// starts[k] to starts[k + 1]. Faces of one kind (a file's triangles) come
// out even; a long strip stays whole in one run.
std::vector<int> split_faces(const model_records &m, int count);

// Whether the file gives no normals of its own: the faces are then drawn
// from one array of vertices by their numbers, with normals of the
// thumbnail's own, else by their corners.
bool normals_per_vertex(const model_records &m);

// Whether the deadline has passed; then s->late says so.
bool past_deadline(scene *s);

// The current context set up for s: the viewport, the view, the lights
// (off until GL_LIGHTING is enabled), the depth test, the picture cleared.
void start_picture(scene *s);

// Draws s's faces from first_face to end_face by their corners, each with
// the normal the file gives for it, in pieces; whether in time. Throws
// std::bad_alloc when memory for the pieces runs out.
bool draw_faces_by_corners(scene *s);

// Opens the pictures beside the current context's that m's faces are
// drawn in, by draw_faces_in_parts, for at most parts parts; returns how
// many parts they make with the current context's, or 1 where none opens
// or parts do not apply: fewer than two runs of faces (split_faces), no
// normals in the file (the faces are drawn by vertices), or line or point
// elements, drawn after the faces against their depth, which the merge
// does not give back. Opened while the view is worked out.
int open_parts(const model_records &m, int parts);

// The fast path of draw_faces_by_corners: the faces drawn in the parts
// open_parts opened at once, each by a thread of its own into its picture
// and context (the current context draws the last run), and merged by
// depth: the same picture as drawn in one. False, with the current
// context's picture clear, where there are fewer than two parts, the
// vertices are a cloud, or a part cannot start or finish. Else *in_time
// says whether every part was drawn in time, and when it was, *pixels the
// merged picture as auxOffscreenPixels gives one, valid until the next
// call. The parts are left open for the process's end, which closing
// them would only delay.
bool draw_faces_in_parts(scene *s, int parts, bool *in_time,
                         const unsigned char **pixels);
