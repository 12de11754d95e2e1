// SPDX-License-Identifier: MIT
// What the thumbnail's drawing in one context and its drawing in parts
// share. Internal to the viewer.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include <chrono>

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

// Whether the deadline has passed; then s->late says so.
bool past_deadline(scene *s);

// The current context set up for s: the viewport, the view, the lights
// (off until GL_LIGHTING is enabled), the depth test, the picture cleared.
void start_picture(scene *s);

// Draws s's faces from first_face to end_face by their corners, each with
// the normal the file gives for it, in pieces; whether in time. Throws
// std::bad_alloc when memory for the pieces runs out.
bool draw_faces_by_corners(scene *s);

// The fast path of draw_faces_by_corners: the faces drawn in parts at
// once, each by a thread of its own into a picture and a GL context of its
// own (the current context draws the last), and merged by depth: the same
// picture as drawn in one. False, with the current context's picture
// clear, where it does not apply (fewer than two parts; line or point
// elements, drawn after the faces against their depth) or cannot start or
// finish. Else *in_time says whether every part was drawn in time, and
// when it was, *pixels the merged picture as auxOffscreenPixels gives one,
// valid until the next call.
bool draw_faces_in_parts(scene *s, int parts, bool *in_time,
                         const unsigned char **pixels);
