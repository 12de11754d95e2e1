// SPDX-License-Identifier: MIT
// The viewer's drawing into an off-screen picture: a thumbnail with a fit of
// its own, and the window's first frame.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "toolkit/offscreen.h"
#include "viewer/ogl_state.h"
#include "viewer/view.h"

namespace {

// The picture's GL context with the viewer's lighting, and the model in the
// viewer's state, as init_display and draw leave them for the window.
const char *open_picture(int w, int h, face_struct *faces, int num_faces,
                         int normals) {
  auxInitDisplayMode(AUX_DOUBLE | AUX_DEPTH | AUX_RGBA);
  auxInitPosition(60, 60, w, h);
  if (const char *why = auxInitOffscreen())
    return why;
  SetupRC();
  f = faces;
  n = num_faces;
  nor = normals;
  return nullptr;
}

const char *finish_picture(const unsigned char **pixels, int *w, int *h) {
  glFlush();
  auxSwapBuffers();
  *pixels = auxOffscreenPixels(w, h);
  return *pixels != nullptr ? nullptr : "the picture could not be read back";
}

// The part of the picture's half width that the model's box takes.
constexpr double thumbnail_fill = 0.9;

}  // namespace

const char *draw_thumbnail(face_struct *faces, int num_faces, int normals,
                           const double box[6], int size,
                           const unsigned char **pixels, int *w, int *h) {
  const double cx = (box[0] + box[1]) / 2, cy = (box[2] + box[3]) / 2,
               cz = (box[4] + box[5]) / 2;
  const double hx = (box[0] - box[1]) / 2, hy = (box[2] - box[3]) / 2,
               hz = (box[4] - box[5]) / 2;
  const double across = std::max(hx, hy);
  // The viewer's own view, 2 * view_range units across, with the box centred
  // in it and scaled until its larger side across the picture fills most of
  // it; the light, fixed to the viewer, falls on it as in the window. A box
  // with no width nor height keeps the scale 1.
  const double s = across > 0.0 ? view_range * thumbnail_fill / across : 1.0;
  const float checks[] = {float(s), float(s * cx), float(s * cy), float(cz),
                          float(hz)};
  for (float c : checks)
    if (!std::isfinite(c) || s == 0.0)
      return "the model is too small or too large to draw";

  if (const char *why = open_picture(size, size, faces, num_faces, normals))
    return why;
  scale = s;
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);  // transparent around the model

  // Depth is not scaled by the drawing, so the near and far planes follow
  // the box: the deepest model is not cut. The depth test is off, so the
  // depth range costs no precision that is ever used.
  const double margin = 1.0 + hz * 0.01;
  glViewport(0, 0, size, size);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-view_range, view_range, -view_range, view_range,
          -(view_shift + hz) - margin, -(view_shift - hz) + margin);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();

  // The viewer's frame with the box's centre moved to the view's centre,
  // view_shift towards the viewer as the window has it: RenderHead scales x
  // and y by s after this move.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glPushMatrix();
  glTranslated(-s * cx, -s * cy, view_shift - cz);
  RenderHead();
  glPopMatrix();
  return finish_picture(pixels, w, h);
}

const char *draw_first_frame(face_struct *faces, int num_faces, int normals,
                             const double box[6], const unsigned char **pixels,
                             int *w, int *h) {
  get_scale(box[0], box[1], box[2], box[3], box[4], box[5]);
  if (const char *why = open_picture(width, height, faces, num_faces, normals))
    return why;
  // What the window's first configure and first RenderScene do, without
  // the clock and its line.
  ChangeSize(width, height);
  DrawScene();
  return finish_picture(pixels, w, h);
}
