// SPDX-License-Identifier: MIT
// The viewer's state, the fit and projection, the lit rendering with its
// timing line, and the start-up that opens the window and runs the loop.
#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>

#include "viewer/ogl_state.h"
#include "viewer/view.h"

face_struct *f = nullptr;
int n = 0;
int nor = 0;
double scale = 1.0;
double colorx = 0.0;
double colory = 1.0;
double colorz = 1.0;
int width = window_width;
int height = window_height;
int incpitch = 0;
int incyaw = 0;
double fov = 60.0;
int leftbutton = 0;
int rightbutton = 0;
int origy = 0;
int ox = 0;
int oy = 0;
struct timeval tm = {};
double et = 0.0;

void get_scale(double xmax, double xmin, double ymax, double ymin,
               [[maybe_unused]] double zmax, [[maybe_unused]] double zmin) {
  // Shrunk, with strict tests, until every bound lies within the quarter
  // size of its axis; or, when all do already, enlarged until one reaches
  // it: either way the largest scale that keeps the box, taken from the
  // origin, within 80 across and 120 up and down of the window's 100 and
  // 150. The fit size is the window's start size, never its real one.
  scale = fit_scale_of_box(xmax, xmin, ymax, ymin, width, height);
}

void ChangeSize(int w, int h) {
  const GLfloat nRange = view_range;
  if (h == 0)
    h = 1;
  if (w == 0)
    w = 1;

  glViewport(0, 0, w, h);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();

  // Single precision throughout, product before quotient: the bounds are
  // exactly these float values, widened for the call.
  const GLfloat fw = static_cast<GLfloat>(w);
  const GLfloat fh = static_cast<GLfloat>(h);
  if (w <= h)
    glOrtho(-nRange, nRange, (-nRange * fh) / fw, (fh * nRange) / fw,
            -view_depth, view_depth);
  else
    glOrtho((-nRange * fw) / fh, (fw * nRange) / fh, -nRange, nRange,
            -view_depth, view_depth);

  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

void SetupRC() {
  const GLfloat ambientLight[] = {0.4f, 0.4f, 0.4f, 1.0f};
  const GLfloat diffuseLight[] = {0.7f, 0.7f, 0.7f, 1.0f};
  const GLfloat specular[] = {0.9f, 0.9f, 0.9f, 1.0f};
  const GLfloat lightPos[] = {-50.0f, 200.0f, 200.0f, 1.0f};  // positional
  const GLfloat specref[] = {0.6f, 0.6f, 0.6f, 1.0f};

  // The light is placed while the modelview matrix is the toolkit's
  // identity and never again, so it stays fixed to the viewer while the
  // model turns. Depth testing stays off on purpose, although the window has
  // a depth buffer: faces paint over each other in the order of the file.
  glEnable(GL_LIGHTING);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambientLight);
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambientLight);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuseLight);
  glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
  glLightfv(GL_LIGHT0, GL_POSITION, lightPos);
  glEnable(GL_LIGHT0);
  glEnable(GL_COLOR_MATERIAL);
  glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
  glMaterialfv(GL_FRONT, GL_SPECULAR, specref);
  glMateriali(GL_FRONT, GL_SHININESS, 64);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);

  auxKeyFunc(AUX_LEFT, incyaw_sub);
  auxKeyFunc(AUX_RIGHT, incyaw_add);
  auxKeyFunc(AUX_UP, incpitch_sub);
  auxKeyFunc(AUX_DOWN, incpitch_add);
  auxMouseFunc(AUX_LEFTBUTTON, AUX_MOUSEDOWN, leftdown);
  auxMouseFunc(AUX_LEFTBUTTON, AUX_MOUSEUP, leftup);
  auxMouseFunc(AUX_RIGHTBUTTON, AUX_MOUSEDOWN, rightdown);
  auxMouseFunc(AUX_RIGHTBUTTON, AUX_MOUSEUP, rightup);
  auxMouseFunc(AUX_MIDDLEBUTTON, AUX_MOUSEDOWN, middledown);
  auxIdleFunc(idle);
}

double last_frame_seconds = -1.0;

static double seconds(const struct timeval &t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

void DrawScene() {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  // The yaw is turned here, before the move of view_shift (55) along z, and
  // once more in RenderHead after the scaling: deliberate. A non-zero yaw
  // therefore also swings the model sideways by 55 * sin(yaw) as it turns.
  glRotatef(static_cast<GLfloat>(incyaw), 0.0f, 1.0f, 0.0f);
  glTranslatef(0.0f, 0.0f, view_shift);
  RenderHead();
  glPopMatrix();
}

void RenderScene() {
  gettimeofday(&tm, nullptr);
  et = seconds(tm);

  DrawScene();
  HandOverFrame();
  auxSwapBuffers();

  gettimeofday(&tm, nullptr);
  et = seconds(tm) - et;
  last_frame_seconds = et;
  // Two blanks before the "=": scripts read this line as it is. One line
  // per frame, when it happens, also into a pipe; a pipe nobody reads keeps
  // it waiting instead of stopping the window.
  char line[400];
  std::snprintf(line, sizeof line, "Time for last frame  = %lf seconds\n", et);
  queue_timing_line(&timing_out, line);
}

void RenderHead() {
  // Every entry after the first gets the drawing colour.
  glColor3f(first_colour[0], first_colour[1], first_colour[2]);
  // z keeps its size: depth clipping ignores scale.
  glScaled(scale, scale, 1.0);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glFrontFace(GL_CW);
  if (incpitch != 0)
    glRotatef(static_cast<GLfloat>(incpitch), 1.0f, 0.0f, 0.0f);
  if (incyaw != 0)
    glRotatef(static_cast<GLfloat>(incyaw), 0.0f, 1.0f, 0.0f);

    // The one place that picks the drawing. Building with
    // MESHLARK_PER_FACE_DRAWING keeps every face its own primitive, to compare
    // pictures and frame times against.
#ifdef MESHLARK_PER_FACE_DRAWING
  SendFacesPerFace();
#else
  SendFacesBatched();
#endif
}

void init_display(double xmax, double xmin, double ymax, double ymin,
                  double zmax, double zmin) {
  get_scale(xmax, xmin, ymax, ymin, zmax, zmin);
  auxInitDisplayMode(AUX_DOUBLE | AUX_DEPTH | AUX_RGBA);  // 34
  auxInitPosition(60, 60, window_width, window_height);
  // The toolkit has said why on standard error; without a window there is
  // no GL context to set up.
  if (!auxInitWindow("Meshlark"))
    std::exit(1);
  SetupRC();
}

static int write_timing_queue() { return write_timing_lines(&timing_out); }

static void finish_timing_queue() { finish_timing_lines(&timing_out); }

void draw(face_struct *faces, int num_faces, int normals) {
  f = faces;
  n = num_faces;
  nor = normals;
  auxReshapeFunc(ChangeSize);
  auxOutputFunc(write_timing_queue);
  std::atexit(finish_timing_queue);
  auxMainLoop(RenderScene);
}
