// SPDX-License-Identifier: MIT
// A small program over the real toolkit for the tests under Xvfb. It opens
// the window titled "Meshlark" at (60, 60), 320 x 480, binds a few keys and
// buttons and prints one line per handler call and per display call; the key
// l makes the next frame a long one.
// Usage: toolkit_probe [mode]   (the display mode, 34 unless given)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <thread>

#include <GL/gl.h>

#include "toolkit/toolkit.h"

// Each line goes out at once: the tests read them while the program runs.
static void say(const char *format, int a = 0, int b = 0, int c = 0) {
  std::printf(format, a, b, c);
  std::fflush(stdout);
}

static void on_reshape(int w, int h) { say("reshape %d %d\n", w, h); }

// After the key l, the next frame is a long one: four seconds of looks for a
// way out, as a large model's frame makes them.
static bool long_frame = false;

static void on_display() {
  say("display\n");
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (long_frame) {
    long_frame = false;
    const std::chrono::steady_clock::time_point end =
        std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (std::chrono::steady_clock::now() < end) {
      auxCheckQuit();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    say("long frame over\n");
  }
  auxSwapBuffers();
}

static void on_left_1() { say("key left 1\n"); }
static void on_left_2() { say("key left 2\n"); }
static void on_right() { say("key right\n"); }
static void on_up() { say("key up\n"); }
static void on_down() { say("key down\n"); }
static void on_return() { say("key return\n"); }
static void on_space() { say("key space\n"); }
static void on_5() { say("key 5\n"); }
static void on_b() { say("key b\n"); }
static void on_B() { say("key B\n"); }
static void on_l() {
  say("key l\n");
  long_frame = true;
}

// While the left button is held, idle reports every new pointer position,
// as a drag would read it.
static int tracking = 0;
static int last_x = 0, last_y = 0;

static void on_mouse(AUX_EVENTREC *ev) {
  const char *mode = ev->event == AUX_MOUSEDOWN ? "down"
                     : ev->event == AUX_MOUSEUP ? "up"
                                                : "motion";
  std::printf("%s %d %d %d\n", mode, ev->data[AUX_MOUSESTATUS],
              ev->data[AUX_MOUSEX], ev->data[AUX_MOUSEY]);
  std::fflush(stdout);
  if (ev->data[AUX_MOUSESTATUS] == AUX_LEFTBUTTON &&
      ev->event != AUX_MOUSELOC) {
    tracking = ev->event == AUX_MOUSEDOWN;
    last_x = ev->data[AUX_MOUSEX];
    last_y = ev->data[AUX_MOUSEY];
  }
}

static void on_idle() {
  if (!tracking)
    return;
  int x, y;
  auxGetMouseLoc(&x, &y);
  if (x == last_x && y == last_y)
    return;
  last_x = x;
  last_y = y;
  say("pointer %d %d\n", x, y);
}

int main(int argc, char **argv) {
  auxInitDisplayMode(argc > 1 ? std::atoi(argv[1]) : AUX_DOUBLE | AUX_DEPTH);
  auxInitPosition(60, 60, 320, 480);
  if (!auxInitWindow("Meshlark"))
    return 1;

  // What the window came up with: the clear colour, the modelview matrix
  // and the buffers of the current context (all 0 without one).
  GLfloat clear[4] = {-1, -1, -1, -1};
  GLfloat matrix[16] = {};
  GLboolean rgba = 0, doubled = 0;
  GLint depth = 0, red = 0, green = 0, blue = 0;
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  glGetFloatv(GL_MODELVIEW_MATRIX, matrix);
  glGetBooleanv(GL_RGBA_MODE, &rgba);
  glGetBooleanv(GL_DOUBLEBUFFER, &doubled);
  glGetIntegerv(GL_DEPTH_BITS, &depth);
  glGetIntegerv(GL_RED_BITS, &red);
  glGetIntegerv(GL_GREEN_BITS, &green);
  glGetIntegerv(GL_BLUE_BITS, &blue);
  bool identity = true;
  for (int i = 0; i < 16; ++i)
    identity = identity && matrix[i] == (i % 5 == 0 ? 1.0f : 0.0f);
  std::printf(
      "open clear %g %g %g %g identity %d rgba %d double %d depth %d colour "
      "%d\n",
      clear[0], clear[1], clear[2], clear[3], identity, rgba, doubled,
      depth > 0, red > 0 && green > 0 && blue > 0);
  std::fflush(stdout);

  auxKeyFunc(AUX_LEFT, on_left_1);
  auxKeyFunc(AUX_RIGHT, on_right);
  auxKeyFunc(AUX_LEFT, on_left_2);
  auxKeyFunc(AUX_UP, on_up);
  auxKeyFunc(AUX_DOWN, on_down);
  auxKeyFunc(AUX_RETURN, on_return);
  auxKeyFunc(AUX_SPACE, on_space);
  auxKeyFunc('5', on_5);
  auxKeyFunc('b', on_b);
  auxKeyFunc('B', on_B);
  auxKeyFunc('l', on_l);
  for (int button : {AUX_LEFTBUTTON, AUX_RIGHTBUTTON}) {
    for (int mode : {AUX_MOUSEDOWN, AUX_MOUSEUP, AUX_MOUSELOC})
      auxMouseFunc(button, mode, on_mouse);
  }
  auxMouseFunc(AUX_MIDDLEBUTTON, AUX_MOUSEDOWN, on_mouse);
  auxIdleFunc(on_idle);
  auxReshapeFunc(on_reshape);
  auxMainLoop(on_display);
}
