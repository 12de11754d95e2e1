// SPDX-License-Identifier: MIT
// The viewer's start values, the fit scale and the reshape projection.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "tests/viewer/viewer_fixture.h"

namespace {

// Reads the values through start_state() instead of the live variables, because other tests here
// change those: get_scale, for one, leaves its result in scale.
TEST(ViewerStart, VariablesHoldTheirStartValues) {
  const ViewerState &s = start_state();
  EXPECT_EQ(s.f, nullptr);
  EXPECT_EQ(s.n, 0);
  EXPECT_EQ(s.nor, 0);
  EXPECT_EQ(s.scale, 1.0);
  EXPECT_EQ(s.colorx, 0.0);
  EXPECT_EQ(s.colory, 1.0);
  EXPECT_EQ(s.colorz, 1.0);
  EXPECT_EQ(s.width, 320);
  EXPECT_EQ(s.height, 480);
  EXPECT_EQ(s.incpitch, 0);
  EXPECT_EQ(s.incyaw, 0);
  EXPECT_EQ(s.fov, 60.0);
  EXPECT_EQ(s.leftbutton, 0);
  EXPECT_EQ(s.rightbutton, 0);
  EXPECT_EQ(s.origy, 0);
  EXPECT_EQ(s.ox, 0);
  EXPECT_EQ(s.oy, 0);
  EXPECT_EQ(s.tm.tv_sec, 0);
  EXPECT_EQ(s.tm.tv_usec, 0);
  EXPECT_EQ(s.et, 0.0);
}

// One box and the scale it must give. Each max comes before its min, in the order get_scale takes
// them; all six are doubles, so a swapped pair would still compile.
struct FitCase {
  const char *what;
  double xmax, xmin, ymax, ymin, zmax, zmin;
  double scale;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of FitCase.
// Without it a failing case would be shown as raw bytes.
void PrintTo(const FitCase &c, std::ostream *os) { *os << c.what; }

class FitTest : public ViewerTest,
                public ::testing::WithParamInterface<FitCase> {};

// The expected scale is the smaller of 80 / x and 120 / y, where x and y are the largest distances
// from the origin on each axis. For x 10 and y 12 that is min(8, 10) = 8. When both distances are
// zero the scale keeps the 1.0 it had before the call.
TEST_P(FitTest, ScaleFollowsTheBox) {
  const FitCase &c = GetParam();
  get_scale(c.xmax, c.xmin, c.ymax, c.ymin, c.zmax, c.zmin);
  // An exact comparison, so the table writes inexact results as quotients such as 80.0 / 110.0,
  // which round the same way, and not as decimals.
  EXPECT_EQ(scale, c.scale) << c.what;
  EXPECT_TRUE(calls.empty()) << "the fit needs no GL";
  // Whatever the box, the fitted one lies within +-80 x +-120 of the
  // window's +-100 x +-150.
  const double x = std::max(std::fabs(c.xmax), std::fabs(c.xmin));
  const double y = std::max(std::fabs(c.ymax), std::fabs(c.ymin));
  // The slack covers rounding only: multiplying a rounded quotient back, as in 110 * (80.0 /
  // 110.0), may land a hair above 80.
  EXPECT_LE(x * scale, 80.0 * (1 + 1e-15)) << c.what;
  EXPECT_LE(y * scale, 120.0 * (1 + 1e-15)) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, FitTest,
    ::testing::Values(
        // Within the quarter sizes (80 x 120): enlarged until one side
        // reaches its quarter size and the other lies within its own.
        FitCase{"x wider than y", 10, -10, 5, -5, 0, 0, 80.0 / 10.0},
        FitCase{"square box, held by x", 50, -50, 50, -50, 0, 0, 80.0 / 50.0},
        FitCase{"tiny square box", 0.5, -0.5, 0.5, -0.5, 0, 0, 160.0},
        FitCase{"unit cube in the positive quarter", 1, 0, 1, 0, 0, 0, 80.0},
        FitCase{"near-square box, held by x", 10, -10, 12, -12, 0, 0, 8.0},
        FitCase{"height 1.5 times the width: both sides reach", 10, -10, 15,
                -15, 0, 0, 8.0},
        FitCase{"high box, held by y", 2, -2, 10, -10, 0, 0, 12.0},
        FitCase{"only an x extent", 4, -2, 0, 0, 0, 0, 20.0},
        FitCase{"only a y extent", 0, 0, 0, -6, 0, 0, 20.0},
        FitCase{"one-sided box measured from the origin", 40, 0, 10, 0, 0, 0,
                2.0},
        FitCase{"negative side larger", 1, -20, 30, -2, 0, 0, 120.0 / 30.0},
        FitCase{"ymax exactly the quarter height: strict test", 10, -10, 120,
                -10, 0, 0, 1.0},
        FitCase{"z plays no part", 10, -10, 5, -5, 1e6, -1e6, 8.0},
        // Shrinking steps, each on the scale the one before left.
        FitCase{"ymax too high", 10, -10, 240, -10, 0, 0, 0.5},
        FitCase{"ymin too low", 10, -10, 10, -240, 0, 0, 0.5},
        FitCase{"xmax equal ratio is not smaller", 160, -10, 240, -10, 0, 0,
                0.5},
        FitCase{"xmax shrinks further", 400, -10, 240, -10, 0, 0, 0.2},
        FitCase{"ymin then xmin", 10, -400, 10, -500, 0, 0, 80.0 / 400.0},
        FitCase{"off to the side, not centred", 110, 100, 1, 0, 0, 0,
                80.0 / 110.0},
        FitCase{"shrunk boxes are not enlarged again", 100, -10, 110, -10, 0, 0,
                0.8},
        // The box's start values when the file has no vertices.
        FitCase{"empty box", -100000, 100000, -100000, 100000, -100000, 100000,
                80.0 / 100000.0},
        // No extent in x and y: nothing to fit, the scale stays.
        FitCase{"single vertex at the origin", 0, 0, 0, 0, 0, 0, 1.0},
        FitCase{"every vertex on the z axis", 0, 0, 0, 0, 7, -3, 1.0}));

// The window is twice 320 x 480 each way, yet the scale is still 80 / 10 = 8; a fit that grew with
// the window would give 16.
TEST_F(ViewerTest, FitUsesTheFixedFitSizeNotTheWindow) {
  ChangeSize(640, 960);
  get_scale(10, -10, 5, -5, 0, 0);
  EXPECT_EQ(scale, 8.0);
}

// A window size, the viewport expected for it and the first four arguments of glOrtho, in its own
// order.
struct SizeCase {
  int w, h;
  double viewport_w, viewport_h;
  double left, right, bottom, top;
};

void PrintTo(const SizeCase &c, std::ostream *os) { *os << c.w << "x" << c.h; }

class ProjectionTest : public ViewerTest,
                       public ::testing::WithParamInterface<SizeCase> {};

// The shorter side spans +-100 and the longer one grows in proportion: 300 x 700 gives 100 * 700 /
// 300, about 233.33, for the height. A zero side counts as 1, which avoids a division by zero: 400
// x 0 becomes 400 x 1 and spans +-40000 across.
TEST_P(ProjectionTest, ViewportThenOrthoThenModelviewIdentity) {
  const SizeCase &c = GetParam();
  ChangeSize(c.w, c.h);
  // The order matters. glOrtho multiplies the current matrix, so without the identity before it
  // each resize would add to the last. Modelview comes last so that later transforms do not land
  // in the projection.
  const std::vector<Call> want = {
      {"glViewport", {0, 0, c.viewport_w, c.viewport_h}},
      {"glMatrixMode", {GL_PROJECTION}},
      {"glLoadIdentity", {}},
      {"glOrtho", {c.left, c.right, c.bottom, c.top, -200, 200}},
      {"glMatrixMode", {GL_MODELVIEW}},
      {"glLoadIdentity", {}},
  };
  // Compares the whole list, so an extra, missing or reordered call fails as well as a wrong
  // argument.
  EXPECT_EQ(calls, want) << c.w << " x " << c.h;
}

// 640 x 480: 64000 / 480 in single precision is 133.3333282470703125.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ProjectionTest,
    ::testing::Values(SizeCase{320, 480, 320, 480, -100, 100, -150, 150},
                      SizeCase{640, 480, 640, 480, -133.3333282470703125,
                               133.3333282470703125, -100, 100},
                      SizeCase{480, 480, 480, 480, -100, 100, -100, 100},
                      SizeCase{640, 960, 640, 960, -100, 100, -150, 150},
                      SizeCase{300, 700, 300, 700, -100, 100,
                               -233.3333282470703125, 233.3333282470703125},
                      SizeCase{400, 0, 400, 1, -40000, 40000, -100, 100},
                      SizeCase{0, 480, 1, 480, -100, 100, -48000, 48000},
                      SizeCase{0, 0, 1, 1, -100, 100, -100, 100}));

}  // namespace
