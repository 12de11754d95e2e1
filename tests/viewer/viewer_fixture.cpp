// SPDX-License-Identifier: MIT
// Takes the viewer's start values before any test runs, to restore them.
#include "tests/viewer/viewer_fixture.h"

static ViewerState take() {
  return ViewerState{f,      n,      nor,        scale,       colorx,
                     colory, colorz, width,      height,      incpitch,
                     incyaw, fov,    leftbutton, rightbutton, origy,
                     ox,     oy,     tm,         et};
}

// The viewer's variables are constant-initialised, so they hold their start
// values before this dynamic initialiser runs.
static const ViewerState at_start = take();

const ViewerState &start_state() { return at_start; }

void restore_start_state() {
  const ViewerState &s = at_start;
  f = s.f;
  n = s.n;
  nor = s.nor;
  scale = s.scale;
  colorx = s.colorx;
  colory = s.colory;
  colorz = s.colorz;
  width = s.width;
  height = s.height;
  incpitch = s.incpitch;
  incyaw = s.incyaw;
  fov = s.fov;
  leftbutton = s.leftbutton;
  rightbutton = s.rightbutton;
  origy = s.origy;
  ox = s.ox;
  oy = s.oy;
  tm = s.tm;
  et = s.et;
}
