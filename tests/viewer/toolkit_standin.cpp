// SPDX-License-Identifier: MIT
// A stand-in for the toolkit: records what the viewer registers and asks
// for, opens nothing, and hands out scripted pointer positions.
#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/viewer/recorder.h"

// Keeps the handlers the viewer registers in one global, toolkit, so that a test can call them
// itself in place of a running loop. Most entry points first pass their name and numeric arguments
// to note, which prints or stores them as two separate flags ask. The same global scripts the
// answers: whether the window opens, where the pointer is and how long a quit check takes.
StandinToolkit toolkit;

static void note(const char *name, std::vector<double> args = {}) {
  if (trace_calls)
    std::fprintf(stderr, "%s\n", name);
  if (keep_calls)
    calls.push_back(Call{name, std::move(args)});
}

void auxInitDisplayMode(int mode) {
  note("auxInitDisplayMode", {double(mode)});
}

void auxInitPosition(int x, int y, int w, int h) {
  note("auxInitPosition", {double(x), double(y), double(w), double(h)});
}

int auxInitWindow(const char *title) {
  // The title is joined to the recorded name because the argument list holds only doubles.
  note(("auxInitWindow " + std::string(title)).c_str());
  if (!toolkit.window_opens)
    std::fputs("Can't connect to display!\n", stderr);
  return toolkit.window_opens;
}

void auxReshapeFunc(AUXRESHAPEPROC handler) {
  note("auxReshapeFunc");
  toolkit.reshape = handler;
}

void auxKeyFunc(int key, AUXKEYPROC handler) {
  note("auxKeyFunc", {double(key)});
  // Bindings are appended, so a key bound twice keeps both entries in order, whereas a second
  // reshape or idle handler replaces the first.
  toolkit.keys.push_back({key, handler});
}

void auxMouseFunc(int button, int mode, AUXMOUSEPROC handler) {
  note("auxMouseFunc", {double(button), double(mode)});
  toolkit.mice.push_back({button, mode, handler});
}

void auxIdleFunc(AUXIDLEPROC handler) {
  note("auxIdleFunc");
  toolkit.idle = handler;
}

// Returns at once here, so a test can go on after draw.
void auxMainLoop(AUXMAINPROC display) {
  note("auxMainLoop");
  toolkit.display = display;
}

void auxOutputFunc(AUXOUTPUTPROC handler) {
  note("auxOutputFunc");
  toolkit.output = handler;
}

void auxCheckQuit(void) {
  note("auxCheckQuit");
  ++toolkit.quit_checks;
  // Stores the vertex count at each look, which shows how much was drawn between looks.
  toolkit.looks_after.push_back(vertices_sent);
  if (toolkit.look_milliseconds > 0)
    std::this_thread::sleep_for(
        std::chrono::milliseconds(toolkit.look_milliseconds));
}

void auxSwapBuffers(void) { note("auxSwapBuffers"); }

void auxQuit(void) { note("auxQuit"); }

void auxGetMouseLoc(int *x, int *y) {
  ++toolkit.pointer_reads;
  if (toolkit.pointer.empty()) {
    *x = 0;
    *y = 0;
    return;
  }
  *x = toolkit.pointer.front().first;
  *y = toolkit.pointer.front().second;
  // The last position stays and repeats: a script of (1, 2), (3, 4) reads as (1, 2), then (3, 4)
  // from then on.
  if (toolkit.pointer.size() > 1)
    toolkit.pointer.pop_front();
}
