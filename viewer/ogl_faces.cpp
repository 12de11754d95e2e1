// SPDX-License-Identifier: MIT
// How a frame's faces are sent: one primitive a face, or runs of triangles,
// with the looks for a way out of a long frame.
// Fences (GL_ARB_sync) are called by name; the library exports them.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include <chrono>
#include <cstring>

#include "viewer/ogl_state.h"

namespace {

struct Colour {
  GLfloat red, green, blue;
};

Colour drawing_colour() {
  return {static_cast<GLfloat>(colorx), static_cast<GLfloat>(colory),
          static_cast<GLfloat>(colorz)};
}

// A frame of a large model can take seconds, and the loop sees no event
// meanwhile; so every stretch of entries the toolkit looks for an Escape, a
// close or a destroyed window that has come. A renderer that draws only when
// the frame is handed over (Mesa's llvmpipe) would do the whole frame's work
// inside the swap, out of reach of any look: so when frames are slow (the
// first, and each after a slow one) the drawing at each look between
// primitives also waits until the renderer has drawn all but the two latest
// stretches, which it draws while the next is sent. That wait costs a fast
// frame a tenth of its time or more, and a fast frame ends soon enough anyway.
// The stretch follows the time it takes, so that looks come every few
// hundredths of a second however slow the faces are, and seldom for a fast
// model.
struct frame_looks {
  int stretch;       // entries between two looks
  int entries_left;  // before the next look
  std::chrono::steady_clock::time_point last;
  // Set after the two latest stretches handed over, the older first, or null.
  GLsync pending[2];
  int fences;  // the renderer has fences: 1, has none: 0, not asked: -1
};
frame_looks looks = {4096, 4096, {}, {nullptr, nullptr}, -1};
constexpr int least_stretch = 256;
constexpr int most_stretch = 1 << 18;
constexpr double look_seconds = 0.03;
// A frame at least this long has the renderer waited for at its looks.
constexpr double slow_frame_seconds = 0.15;

bool has_fences() {
  if (looks.fences < 0) {
    const char *names =
        reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    looks.fences = 0;
    for (const char *at = names; at != nullptr && *at != '\0';) {
      const size_t length = std::strcspn(at, " ");
      if (length == 11 && std::strncmp(at, "GL_ARB_sync", 11) == 0)
        looks.fences = 1;
      at += length;
      at += std::strspn(at, " ");
    }
  }
  return looks.fences == 1;
}

// Hands the latest stretch over and waits for the renderer to draw what came
// before the stretch before it. Without fences it waits for everything.
void catch_up() {
  if (!has_fences()) {
    glFinish();
    return;
  }
  GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  glFlush();
  if (looks.pending[0] != nullptr) {
    glClientWaitSync(looks.pending[0], 0, ~GLuint64{0});
    glDeleteSync(looks.pending[0]);
  }
  looks.pending[0] = looks.pending[1];
  looks.pending[1] = fence;
}

void start_looks() {
  looks.entries_left = looks.stretch;
  looks.last = std::chrono::steady_clock::now();
}

void end_looks() {
  for (GLsync &fence : looks.pending) {
    if (fence != nullptr)
      glDeleteSync(fence);
    fence = nullptr;
  }
}

// Counts entries sent; true when a look is due.
bool look_due(int entries) {
  looks.entries_left -= entries;
  return looks.entries_left <= 0;
}

// Inside an open primitive the renderer cannot be waited for; the look still
// catches an event while the sending itself is slow.
void look_for_quit(bool primitive_open) {
  if (!primitive_open &&
      (last_frame_seconds < 0 || last_frame_seconds >= slow_frame_seconds))
    catch_up();
  auxCheckQuit();
  const auto now = std::chrono::steady_clock::now();
  const double took = std::chrono::duration<double>(now - looks.last).count();
  if (took > look_seconds && looks.stretch > least_stretch)
    looks.stretch /= 2;
  else if (took < look_seconds / 4 && looks.stretch < most_stretch)
    looks.stretch *= 2;
  looks.last = now;
  looks.entries_left = looks.stretch;
}

// The entries of one face, two calls each: the normal (even entries of the
// pair layout) or the vertex, then the colour, normals included.
void send_entries(const face_struct &face, Colour c) {
  for (int s = 0; s < face.num; ++s) {
    const vert_struct *p = face.index[s];
    if (nor != 0 && s % 2 == 0)
      glNormal3d(p->x, p->y, p->z);
    else
      glVertex3d(p->x, p->y, p->z);
    glColor3f(c.red, c.green, c.blue);
  }
}

// Face i as a primitive of its own kind. A strip or polygon face opens a
// primitive; continuation faces add their entries to it; it ends once,
// after the last face of the run. A continuation with nothing before it
// opens a polygon of its own.
void send_face(int i, Colour c) {
  const face_struct &face = f[i];
  if (face.tri_strip == 1)
    glBegin(GL_TRIANGLE_STRIP);
  else if (face.tri_strip != 2 || i == 0)
    glBegin(GL_POLYGON);
  send_entries(face, c);
  const bool ends = i == n - 1 || f[i + 1].tri_strip != 2;
  if (ends)
    glEnd();
  if (look_due(face.num))
    look_for_quit(!ends);
}

}  // namespace

void SendFacesPerFace() {
  const Colour c = drawing_colour();
  start_looks();
  for (int i = 0; i < n; ++i)
    send_face(i, c);
  end_looks();
}

void SendFacesBatched() {
  const Colour c = drawing_colour();
  start_looks();
  // Three corners are six entries in the pair layout.
  const int triangle_entries = nor != 0 ? 6 : 3;
  bool open = false;  // a GL_TRIANGLES primitive holds the run so far
  for (int i = 0; i < n; ++i) {
    const face_struct &face = f[i];
    // A continued face is part of a larger polygon, whatever its own count.
    const bool triangle = face.tri_strip == 0 && face.num == triangle_entries &&
                          (i == n - 1 || f[i + 1].tri_strip != 2);
    if (triangle) {
      if (!open)
        glBegin(GL_TRIANGLES);
      open = true;
      send_entries(face, c);
      if (look_due(face.num)) {
        // The run goes on in a primitive of its own: the same triangles.
        glEnd();
        open = false;
        look_for_quit(false);
      }
      continue;
    }
    if (open)
      glEnd();
    open = false;
    send_face(i, c);
  }
  if (open)
    glEnd();
  end_looks();
}
