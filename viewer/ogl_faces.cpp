// SPDX-License-Identifier: MIT
// How a frame's faces are sent: one primitive a face, or runs of triangles
// and long primitives in pieces, with the looks for a way out of a long frame.
// Fences (GL_ARB_sync) are called by name; the library exports them.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "viewer/ogl_state.h"

namespace {

// Building with MESHLARK_WITHOUT_LOOKS leaves out every look, the pieces and
// the waits: the drawing as it is without them, to measure their cost.
#ifdef MESHLARK_WITHOUT_LOOKS
constexpr bool with_looks = false;
#else
constexpr bool with_looks = true;
#endif

struct Colour {
  GLfloat red, green, blue;
};

Colour drawing_colour() {
  return {static_cast<GLfloat>(colorx), static_cast<GLfloat>(colory),
          static_cast<GLfloat>(colorz)};
}

// A frame of a large model can take seconds, and the loop sees no event
// meanwhile; so every stretch of entries the toolkit looks, without a round
// trip to the server, for an Escape, a close or a destroyed window that has
// come. A long strip or polygon is sent in pieces so that the looks come
// inside it too. A look costs a read of the connection, nothing measurable;
// what costs is handing the faces over to the renderer (a flush): one at
// every look costs a fifth of the frame. So the faces are handed over, and
// the renderer waited for, only where that is needed to go on looking.
//
// A renderer that draws beside the program (Mesa's llvmpipe on more than one
// processor, a GPU) takes the faces fast and draws them later; the frame's
// end waits for it in short slices with a look between them. While it keeps
// up, that is all. But when it falls far behind, the program comes to wait
// inside a GL call until the renderer has room again, seconds for large
// faces, out of reach of any look (with llvmpipe, after some gigabytes of
// faces not yet drawn): so once a frame has run long (twice the frame
// before, and three tenths of a second), or from its start when the frame
// before waited for the renderer, a look sets a fence behind the faces sent
// (a probe) every few hundredths of a second, and waits, looking, for the
// one before when the renderer has not passed it. A probe costs a frame of
// a million triangles more than a hundredth of its time.
//
// A renderer that draws inside the program (llvmpipe on one processor) does
// the work inside a GL call when its queue is full, seconds of it for large
// faces: so while frames are slow (the first, and each after a slow one)
// every look hands the stretch over, which draws it.
//
// Either way the stretch follows the time it takes, so that looks come every
// few hundredths of a second however slow the faces are, and seldom for a
// fast model.
using steady = std::chrono::steady_clock;

struct frame_looks {
  int stretch;                // entries between two looks
  int entries_left;           // before the next look
  steady::time_point last;    // the latest look, or the frame's start
  steady::time_point start;   // the frame's
  double probes_from;         // seconds into the frame
  GLsync probe;               // the latest probe, or null
  steady::time_point probed;  // when it was set
  double waited;              // seconds waited for the renderer this frame
  int fences;        // the renderer has fences: 1, has none: 0, not asked: -1
  int draws_inline;  // a flush draws before it returns: 1, not: 0, not seen: -1
};
constexpr frame_looks first_looks = {4096,    4096, {},  {}, 0.0,
                                     nullptr, {},   0.0, -1, -1};
frame_looks looks = first_looks;
constexpr int least_stretch = 256;
constexpr int most_stretch = 1 << 18;
constexpr double look_seconds = 0.03;
// A frame at least this long has its stretches handed over at each look by a
// renderer that draws inside the program.
constexpr double slow_frame_seconds = 0.15;
// A frame that runs this long, and twice as long as the frame before, has
// probes set behind a renderer that draws beside the program, every
// probe_seconds; as has the frame after one that waited waited_seconds.
constexpr double long_frame_seconds = 0.3;
constexpr double probe_seconds = 0.05;
constexpr double waited_seconds = 0.05;
// How long a wait for the renderer lasts between two looks.
constexpr GLuint64 wait_slice_nanoseconds = 10'000'000;

double seconds(steady::duration d) {
  return std::chrono::duration<double>(d).count();
}

bool has_fences() {
  if (looks.fences < 0)
    looks.fences = has_extension("GL_ARB_sync") ? 1 : 0;
  return looks.fences == 1;
}

// A fence behind everything sent so far. The flush comes first: Mesa sets a
// fence behind what its driver has been handed, without the vertices it
// still holds itself.
GLsync fence_behind_faces() {
  glFlush();
  return glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
}

// Asked once: a fence set behind what has been sent is already passed when
// the flush returns only if the flush drew it all. A renderer without fences
// counts as one that draws inside the program, the safe guess.
bool flush_draws_inline() {
  if (looks.draws_inline < 0) {
    looks.draws_inline = 1;
    if (has_fences()) {
      GLsync fence = fence_behind_faces();
      looks.draws_inline = glClientWaitSync(fence, 0, 0) != GL_TIMEOUT_EXPIRED;
      glDeleteSync(fence);
    }
  }
  return looks.draws_inline == 1;
}

// Waits until the renderer has passed a fence, looking between slices of the
// wait; deletes it.
void wait_looking(GLsync fence) {
  const steady::time_point from = steady::now();
  while (glClientWaitSync(fence, 0, wait_slice_nanoseconds) ==
         GL_TIMEOUT_EXPIRED)
    auxCheckQuit();
  glDeleteSync(fence);
  looks.waited += seconds(steady::now() - from);
}

// A new probe every probe_seconds; the one before is waited for first.
void keep_up(steady::time_point now) {
  if (looks.probe != nullptr) {
    if (seconds(now - looks.probed) < probe_seconds)
      return;
    wait_looking(looks.probe);
  }
  looks.probe = fence_behind_faces();
  looks.probed = steady::now();
}

void start_looks() {
  looks.entries_left = looks.stretch;
  looks.last = looks.start = steady::now();
  looks.probes_from =
      looks.waited >= waited_seconds
          ? 0.0
          : std::max(long_frame_seconds, 2 * last_frame_seconds);
  looks.waited = 0.0;
}

// A probe left when the faces are all sent goes: the frame's end waits for
// everything.
void end_looks() {
  if (looks.probe != nullptr)
    glDeleteSync(looks.probe);
  looks.probe = nullptr;
}

// Counts entries sent; true when a look is due.
bool look_due(int entries) {
  if (!with_looks)
    return false;
  looks.entries_left -= entries;
  return looks.entries_left <= 0;
}

// Between primitives: hands the stretch over or keeps up with the renderer
// where that is needed, looks, and sets the next stretch by the time this
// one took while nothing looked.
void look_for_quit() {
  const bool inline_drawing = flush_draws_inline();
  if (inline_drawing &&
      (last_frame_seconds < 0 || last_frame_seconds >= slow_frame_seconds)) {
    // Without fences the renderer cannot be waited for in slices: at once.
    if (has_fences())
      glFlush();
    else
      glFinish();
  }
  const steady::time_point now = steady::now();
  const double took = seconds(now - looks.last);
  if (!inline_drawing && seconds(now - looks.start) >= looks.probes_from)
    keep_up(now);
  auxCheckQuit();
  if (took > look_seconds && looks.stretch > least_stretch)
    looks.stretch /= 2;
  else if (took < look_seconds / 4 && looks.stretch < most_stretch)
    looks.stretch *= 2;
  looks.last = steady::now();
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

// A corner as GL took it: its vertex, the normal before it (the pair layout)
// or null, and the colour current at it.
struct corner {
  const vert_struct *vertex;
  const vert_struct *normal;
  const GLfloat *colour;
};

// Sends a corner again so that GL takes it as before, in the entries' own
// calls, a colour after each.
void send_again(const corner &k, const GLfloat *c) {
  if (k.normal != nullptr) {
    glNormal3d(k.normal->x, k.normal->y, k.normal->z);
    glColor3f(c[0], c[1], c[2]);
  } else if (std::memcmp(k.colour, c, 3 * sizeof(GLfloat)) != 0) {
    glColor3f(k.colour[0], k.colour[1], k.colour[2]);
  }
  glVertex3d(k.vertex->x, k.vertex->y, k.vertex->z);
  glColor3f(c[0], c[1], c[2]);
}

}  // namespace

bool has_extension(const char *name) {
  const char *names =
      reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
  const size_t length = std::strlen(name);
  for (const char *at = names; at != nullptr && *at != '\0';) {
    const size_t word = std::strcspn(at, " ");
    if (word == length && std::strncmp(at, name, length) == 0)
      return true;
    at += word;
    at += std::strspn(at, " ");
  }
  return false;
}

void SendInPieces(int first, int last, unsigned mode, const float colour[3],
                  const float colour_before[3], int *entries_left,
                  void (*between)()) {
  const bool strip = mode == GL_TRIANGLE_STRIP;
  const GLfloat *c = colour;
  const int per_corner = nor != 0 ? 2 : 1;
  // A strip piece ends at an even corner with a triangle of its own, so the
  // next, repeating the two corners before, starts where the whole strip
  // would have the same winding; a polygon is a fan about its first corner
  // (as GL draws one), each piece repeating that corner and the one before.
  const int least_corners = strip ? 4 : 3;
  corner pivot = {}, before = {}, latest = {};
  int corners = 0;  // of this piece, those sent again included
  glBegin(mode);
  for (int i = first; i <= last; ++i) {
    const face_struct &face = f[i];
    const vert_struct *normal = nullptr;
    for (int s = 0; s < face.num; ++s) {
      const vert_struct *p = face.index[s];
      if (nor != 0 && s % 2 == 0) {
        glNormal3d(p->x, p->y, p->z);
        glColor3f(c[0], c[1], c[2]);
        normal = p;
        continue;
      }
      // Without normals the primitive's first entry is its first corner,
      // and it has the colour that was current before the primitive.
      const GLfloat *at =
          pivot.vertex == nullptr && nor == 0 ? colour_before : c;
      glVertex3d(p->x, p->y, p->z);
      glColor3f(c[0], c[1], c[2]);
      before = latest;
      latest = {p, normal, at};
      if (pivot.vertex == nullptr)
        pivot = latest;
      ++corners;
      *entries_left -= per_corner;
      if (*entries_left > 0 || corners < least_corners ||
          (strip && corners % 2 != 0))
        continue;
      glEnd();
      between();
      glBegin(mode);
      send_again(strip ? before : pivot, c);
      send_again(latest, c);
      corners = 2;
    }
  }
  glEnd();
}

void SendFacesPerFace() {
  const Colour c = drawing_colour();
  start_looks();
  // Each face opens its own primitive, a continuation joins the one before,
  // a continuation with nothing before it opens a polygon of its own; each
  // primitive ends once, after the last face of its run, and is sent whole.
  for (int i = 0; i < n; ++i) {
    const face_struct &face = f[i];
    if (face.tri_strip == 1)
      glBegin(GL_TRIANGLE_STRIP);
    else if (face.tri_strip != 2 || i == 0)
      glBegin(GL_POLYGON);
    send_entries(face, c);
    const bool due = look_due(face.num);
    if (i == n - 1 || f[i + 1].tri_strip != 2) {
      glEnd();
      if (due)
        look_for_quit();
    }
  }
  end_looks();
}

void SendFacesBatched() {
  const Colour c = drawing_colour();
  const GLfloat colour[3] = {c.red, c.green, c.blue};
  start_looks();
  // Three corners are six entries in the pair layout.
  const int triangle_entries = nor != 0 ? 6 : 3;
  bool open = false;  // a GL_TRIANGLES primitive holds the run so far
  bool sent = false;  // an entry has been sent, so its colour is current
  for (int i = 0; i < n; ++i) {
    const face_struct &face = f[i];
    // A continued face is part of a larger polygon, whatever its own count.
    const bool triangle = face.tri_strip == 0 && face.num == triangle_entries &&
                          (i == n - 1 || f[i + 1].tri_strip != 2);
    if (triangle) {
      if (!open)
        glBegin(GL_TRIANGLES);
      open = true;
      sent = true;
      send_entries(face, c);
      if (look_due(face.num)) {
        // The run goes on in a primitive of its own: the same triangles.
        glEnd();
        open = false;
        look_for_quit();
      }
      continue;
    }
    if (open)
      glEnd();
    open = false;
    // The face and the continuations after it are one strip or polygon.
    int last = i;
    int entries = face.num;
    while (last + 1 < n && f[last + 1].tri_strip == 2)
      entries += f[++last].num;
    const unsigned mode = face.tri_strip == 1 ? GL_TRIANGLE_STRIP : GL_POLYGON;
    if (look_due(entries)) {
      // Given back: SendInPieces counts them as it sends them.
      looks.entries_left += entries;
      SendInPieces(i, last, mode, colour, sent ? colour : first_colour,
                   &looks.entries_left, look_for_quit);
      if (looks.entries_left <= 0)
        look_for_quit();
    } else {
      // No look is due within it: sent whole, without the pieces' count.
      glBegin(mode);
      for (int k = i; k <= last; ++k)
        send_entries(f[k], c);
      glEnd();
    }
    sent = sent || entries > 0;
    i = last;
  }
  if (open)
    glEnd();
  end_looks();
}

void HandOverFrame() {
  if (!with_looks || !has_fences()) {
    glFlush();
    return;
  }
  wait_looking(fence_behind_faces());
}

void ForgetLooks() { looks = first_looks; }
