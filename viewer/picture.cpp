// SPDX-License-Identifier: MIT
// The window's first frame drawn into an off-screen picture.
#include <GL/gl.h>

#include "toolkit/offscreen.h"
#include "viewer/ogl_state.h"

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
  return *pixels != nullptr ? nullptr : "out of memory";
}

}  // namespace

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
