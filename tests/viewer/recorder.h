// SPDX-License-Identifier: MIT
// Test seams for the viewer: a recording stand-in for the GL entry points it
// uses and a scripted stand-in for the toolkit, both writing one call stream.
#pragma once

#include <deque>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/toolkit.h"

// One call as the viewer made it: the entry point's name and its arguments
// widened to double (enums as their values, a vector argument as its four
// floats, a callback as nothing).
struct Call {
  std::string name;
  std::vector<double> args;
};

bool operator==(const Call &a, const Call &b);
std::ostream &operator<<(std::ostream &os, const Call &c);

// Every GL and toolkit call since the last reset_recorder, in order.
extern std::vector<Call> calls;

// When set, every call's name is also written on standard error as it is
// made (for death tests, which cannot look at the stream afterwards).
extern bool trace_calls;

struct KeyBinding {
  int key;
  AUXKEYPROC proc;
};

struct MouseBinding {
  int button;
  int mode;
  AUXMOUSEPROC proc;
};

// What the stand-in toolkit was given, and its script.
struct StandinToolkit {
  std::vector<KeyBinding> keys;
  std::vector<MouseBinding> mice;
  AUXIDLEPROC idle = nullptr;
  AUXRESHAPEPROC reshape = nullptr;
  AUXMAINPROC display = nullptr;
  AUXOUTPUTPROC output = nullptr;
  int quit_checks = 0;  // auxCheckQuit calls
  // The vertices sent before each auxCheckQuit call, and how long each call
  // takes (as a slow look would).
  std::vector<long> looks_after;
  int look_milliseconds = 0;
  // auxInitWindow's result; on 0 it writes the toolkit's line first.
  int window_opens = 1;
  // Positions auxGetMouseLoc hands out, one a call; the last one repeats.
  std::deque<std::pair<int, int>> pointer;
  int pointer_reads = 0;
};

extern StandinToolkit toolkit;

// How the stand-in renderer answers for its fences.
struct StandinRenderer {
  bool fences = true;         // GL_ARB_sync among the extensions
  bool draws_inline = false;  // a fence is passed as soon as it is flushed
  int slices = 0;  // timed waits that expire (after their time) before a fence
  int flush_milliseconds = 0;  // how long glFlush takes
};

extern StandinRenderer renderer;

// When false, the calls are not kept in the stream (only counted below): for
// frames of millions of calls.
extern bool keep_calls;
extern long vertices_sent;  // glVertex3d calls since the last reset_recorder

// Clears the call stream and the toolkit's bindings and script.
void reset_recorder();

// Only the calls named name, in order.
std::vector<Call> calls_named(const std::string &name);
