// SPDX-License-Identifier: MIT
// A fixture that starts every test from the viewer's start values and an
// empty call stream.
#pragma once

#include <gtest/gtest.h>

#include "tests/viewer/recorder.h"
#include "viewer/ogl_state.h"

// The viewer's variables as they were when the process started.
struct ViewerState {
  face_struct *f;
  int n, nor;
  double scale, colorx, colory, colorz;
  int width, height, incpitch, incyaw;
  double fov;
  int leftbutton, rightbutton, origy, ox, oy;
  struct timeval tm;
  double et;
};

const ViewerState &start_state();
void restore_start_state();

class ViewerTest : public ::testing::Test {
protected:
  void SetUp() override {
    restore_start_state();
    reset_recorder();
    ForgetLooks();
    last_frame_seconds = -1.0;
  }
};
