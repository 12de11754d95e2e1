// SPDX-License-Identifier: MIT
// Recording stand-ins for the GL entry points the viewer uses, compiled
// against <GL/gl.h> so every signature is checked against the real one.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/viewer/recorder.h"

// Implements the GL entry points as plain functions that draw nothing and append their name and
// arguments to calls through record. The fence and flush functions also consult renderer, which
// decides what they answer and how long they take. Tests compare the stream directly or through
// calls_named, and reset_recorder returns the stream, switches and scripts to their defaults. The
// shared state has no lock, so GL calls must come from one thread at a time.
std::vector<Call> calls;
bool trace_calls = false;
bool keep_calls = true;
long vertices_sent = 0;
StandinRenderer renderer;

bool operator==(const Call &a, const Call &b) {
  return a.name == b.name && a.args == b.args;
}

std::ostream &operator<<(std::ostream &os, const Call &c) {
  os << c.name << "(";
  char buf[32];
  for (size_t i = 0; i < c.args.size(); ++i) {
    // 17 significant digits tell any two doubles apart, so calls that differ by one bit also print
    // differently.
    std::snprintf(buf, sizeof buf, "%.17g", c.args[i]);
    os << (i ? ", " : "") << buf;
  }
  return os << ")";
}

static void record(const char *name, std::vector<double> args = {}) {
  if (trace_calls)
    std::fprintf(stderr, "%s\n", name);
  if (keep_calls)
    calls.push_back(Call{name, std::move(args)});
}

// Reads four floats whatever the parameter name, so callers must pass a full four-element array
// even where GL itself would read one value.
static std::vector<double> four(const GLfloat *v) {
  return {v[0], v[1], v[2], v[3]};
}

extern "C" {

void glViewport(GLint x, GLint y, GLsizei w, GLsizei h) {
  record("glViewport", {double(x), double(y), double(w), double(h)});
}
void glMatrixMode(GLenum mode) { record("glMatrixMode", {double(mode)}); }
void glLoadIdentity(void) { record("glLoadIdentity"); }
void glOrtho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n,
             GLdouble f) {
  record("glOrtho", {l, r, b, t, n, f});
}
void glPushMatrix(void) { record("glPushMatrix"); }
void glPopMatrix(void) { record("glPopMatrix"); }
void glRotatef(GLfloat a, GLfloat x, GLfloat y, GLfloat z) {
  record("glRotatef", {a, x, y, z});
}
void glTranslatef(GLfloat x, GLfloat y, GLfloat z) {
  record("glTranslatef", {x, y, z});
}
void glScaled(GLdouble x, GLdouble y, GLdouble z) {
  record("glScaled", {x, y, z});
}
void glEnable(GLenum cap) { record("glEnable", {double(cap)}); }
void glLightModelfv(GLenum pname, const GLfloat *params) {
  std::vector<double> args = four(params);
  args.insert(args.begin(), double(pname));
  record("glLightModelfv", args);
}
void glLightfv(GLenum light, GLenum pname, const GLfloat *params) {
  std::vector<double> args = four(params);
  args.insert(args.begin(), {double(light), double(pname)});
  record("glLightfv", args);
}
void glColorMaterial(GLenum face, GLenum mode) {
  record("glColorMaterial", {double(face), double(mode)});
}
void glMaterialfv(GLenum face, GLenum pname, const GLfloat *params) {
  std::vector<double> args = four(params);
  args.insert(args.begin(), {double(face), double(pname)});
  record("glMaterialfv", args);
}
void glMateriali(GLenum face, GLenum pname, GLint param) {
  record("glMateriali", {double(face), double(pname), double(param)});
}
void glClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a) {
  record("glClearColor", {r, g, b, a});
}
void glClear(GLbitfield mask) { record("glClear", {double(mask)}); }
void glPolygonMode(GLenum face, GLenum mode) {
  record("glPolygonMode", {double(face), double(mode)});
}
void glFrontFace(GLenum mode) { record("glFrontFace", {double(mode)}); }
void glBegin(GLenum mode) { record("glBegin", {double(mode)}); }
void glEnd(void) { record("glEnd"); }
void glNormal3d(GLdouble x, GLdouble y, GLdouble z) {
  // Testing keep_calls here as well as in record avoids building an argument vector per call in
  // frames of millions; such calls are then not traced either.
  if (keep_calls)
    record("glNormal3d", {x, y, z});
}
void glVertex3d(GLdouble x, GLdouble y, GLdouble z) {
  // Counted before the test, so the total stays right when calls are not kept.
  ++vertices_sent;
  if (keep_calls)
    record("glVertex3d", {x, y, z});
}
void glColor3f(GLfloat r, GLfloat g, GLfloat b) {
  if (keep_calls)
    record("glColor3f", {r, g, b});
}
void glFlush(void) {
  record("glFlush");
  std::this_thread::sleep_for(
      std::chrono::milliseconds(renderer.flush_milliseconds));
}
void glFinish(void) { record("glFinish"); }

// A renderer with fences or without, as renderer says.
const GLubyte *glGetString(GLenum name) {
  record("glGetString", {double(name)});
  static const char with[] = "GL_ARB_multitexture GL_ARB_sync GL_EXT_x";
  // GL_ARB_synced begins with GL_ARB_sync, so a plain substring search would wrongly find fences
  // here; only a whole-word match passes.
  static const char without[] = "GL_ARB_multitexture GL_ARB_synced GL_EXT_x";
  return reinterpret_cast<const GLubyte *>(renderer.fences ? with : without);
}
GLsync glFenceSync(GLenum condition, GLbitfield) {
  // The array only lends its address as a non-null handle. Every fence gets the same one, so the
  // stream cannot tell two fences apart.
  static char fences[1];
  record("glFenceSync", {double(condition)});
  return reinterpret_cast<GLsync>(fences);
}
GLenum glClientWaitSync(GLsync, GLbitfield, GLuint64 timeout) {
  record("glClientWaitSync", {double(timeout)});
  // A zero timeout is a poll: it uses up no slice and leaves the answer to draws_inline.
  if (timeout == 0)
    return renderer.draws_inline ? GL_ALREADY_SIGNALED : GL_TIMEOUT_EXPIRED;
  if (renderer.slices > 0) {
    --renderer.slices;
    // Really sleeps, so that code reading the clock sees the wait. With slices at 3, three timed
    // waits expire and the fourth reports the fence as passed.
    std::this_thread::sleep_for(std::chrono::nanoseconds(timeout));
    return GL_TIMEOUT_EXPIRED;
  }
  return GL_CONDITION_SATISFIED;
}
void glDeleteSync(GLsync) { record("glDeleteSync"); }

}  // extern "C"

std::vector<Call> calls_named(const std::string &name) {
  std::vector<Call> out;
  for (const Call &c : calls)
    if (c.name == name)
      out.push_back(c);
  return out;
}

void reset_recorder() {
  calls.clear();
  trace_calls = false;
  keep_calls = true;
  vertices_sent = 0;
  // This drops the registered bindings too, so SetupRC must run again before input can be
  // replayed.
  toolkit = StandinToolkit{};
  renderer = StandinRenderer{};
}
