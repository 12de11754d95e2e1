// SPDX-License-Identifier: MIT
// The key and mouse handlers and the two drags, run through the bindings
// that SetupRC registers, with a scripted pointer.
#include <cmath>

#include "tests/viewer/viewer_fixture.h"

namespace {

// Replays key presses, mouse buttons and pointer positions against the viewer's handlers and
// checks the angles, gain, button flags and stored positions they leave in globals. SetUp runs
// SetupRC, which fills the binding lists that press_key and mouse search and the idle callback
// that idle_at calls. A drag needs a press first, then idle passes, since the pointer is read only
// in the idle call. DragTest plays whole lists of such steps, and the last test follows the gain
// pass by pass.
class InputTest : public ViewerTest {
protected:
  void SetUp() override {
    ViewerTest::SetUp();
    SetupRC();
  }

  // Runs every key binding of code, as the toolkit does on a press.
  static int press_key(int code) {
    // The count lets a test tell a missing binding (0) from a single one (1) or one registered
    // twice (2).
    int ran = 0;
    for (const KeyBinding &b : toolkit.keys)
      if (b.key == code) {
        b.proc();
        ++ran;
      }
    return ran;
  }

  // Runs every mouse binding of button and mode with the pointer at (x, y).
  static int mouse(int button, int mode, int x, int y) {
    AUX_EVENTREC ev = {mode, {x, y, 0, button}};
    int ran = 0;
    for (const MouseBinding &b : toolkit.mice)
      if (b.button == button && b.mode == mode) {
        b.proc(&ev);
        ++ran;
      }
    return ran;
  }

  // One pass of the main loop's idle call with the pointer at (x, y).
  static void idle_at(int x, int y) {
    toolkit.pointer = {{x, y}};
    toolkit.idle();
  }
};

TEST_F(InputTest, ArrowKeysTurnByFiveDegreesAndNeverWrap) {
  // 72 presses of 5 degrees make 360, a full turn; a handler that wrapped would show 0 here and
  // not 355 after the step back.
  for (int i = 0; i < 72; ++i)
    EXPECT_EQ(press_key(AUX_RIGHT), 1);
  EXPECT_EQ(incyaw, 360);
  press_key(AUX_LEFT);
  EXPECT_EQ(incyaw, 355);
  EXPECT_EQ(incpitch, 0);

  // Up subtracts and down adds: two presses up give -10, then one down gives -5, while the yaw
  // keeps its 355.
  press_key(AUX_UP);
  press_key(AUX_UP);
  EXPECT_EQ(incpitch, -10);
  press_key(AUX_DOWN);
  EXPECT_EQ(incpitch, -5);
  EXPECT_EQ(incyaw, 355);
}

TEST_F(InputTest, OtherKeysAndTheMiddleReleaseHaveNoBinding) {
  EXPECT_EQ(press_key('a'), 0);
  EXPECT_EQ(press_key(AUX_SPACE), 0);
  EXPECT_EQ(press_key(AUX_RETURN), 0);
  EXPECT_EQ(press_key(AUX_ESCAPE), 0) << "Escape is the toolkit's own";
  EXPECT_EQ(mouse(AUX_MIDDLEBUTTON, AUX_MOUSEUP, 5, 5), 0);
  // The drags learn of motion from the pointer read in the idle call, so no button needs a motion
  // event.
  for (int button : {AUX_LEFTBUTTON, AUX_RIGHTBUTTON, AUX_MIDDLEBUTTON})
    EXPECT_EQ(mouse(button, AUX_MOUSELOC, 5, 5), 0) << "no motion bindings";
}

TEST_F(InputTest, MiddlePressSetsOnlyTheAnglesBack) {
  // All values start away from their defaults, so a reset of any of them shows. The right press
  // leaves its flag and the position (7, 9) behind, which the middle press at (50, 60) must not
  // replace.
  incpitch = 35;
  incyaw = -720;
  fov = 100.0;
  mouse(AUX_RIGHTBUTTON, AUX_MOUSEDOWN, 7, 9);
  EXPECT_EQ(mouse(AUX_MIDDLEBUTTON, AUX_MOUSEDOWN, 50, 60), 1);
  EXPECT_EQ(incpitch, 0);
  EXPECT_EQ(incyaw, 0);
  EXPECT_EQ(fov, 100.0);
  EXPECT_EQ(rightbutton, 1);
  EXPECT_EQ(ox, 7);
  EXPECT_EQ(oy, 9);
}

TEST_F(InputTest, PressesTakeThePositionReleasesOnlyTheirFlag) {
  EXPECT_EQ(mouse(AUX_LEFTBUTTON, AUX_MOUSEDOWN, 11, 22), 1);
  EXPECT_EQ(leftbutton, 1);
  EXPECT_EQ(rightbutton, 0);
  EXPECT_EQ(ox, 11);
  EXPECT_EQ(oy, 22);
  EXPECT_EQ(origy, 22);

  // The second press is at another point, so origy going from 22 to 44 shows that both buttons
  // share one press position.
  EXPECT_EQ(mouse(AUX_RIGHTBUTTON, AUX_MOUSEDOWN, 33, 44), 1);
  EXPECT_EQ(leftbutton, 1) << "a press leaves the other flag alone";
  EXPECT_EQ(rightbutton, 1);
  EXPECT_EQ(ox, 33);
  EXPECT_EQ(oy, 44);
  EXPECT_EQ(origy, 44);

  // No press used (99, 99), so a release that stored its position would show in ox.
  EXPECT_EQ(mouse(AUX_LEFTBUTTON, AUX_MOUSEUP, 99, 99), 1);
  EXPECT_EQ(leftbutton, 0);
  EXPECT_EQ(rightbutton, 1);
  EXPECT_EQ(ox, 33) << "a release keeps the positions";
  EXPECT_EQ(mouse(AUX_RIGHTBUTTON, AUX_MOUSEUP, 99, 99), 1);
  EXPECT_EQ(rightbutton, 0);
}

TEST_F(InputTest, IdleWithoutAButtonDoesNotReadThePointer) {
  // Both points are far from the origin or from each other, so a drag run without a button would
  // change the angles or the gain.
  idle_at(300, 300);
  idle_at(0, 0);
  EXPECT_EQ(toolkit.pointer_reads, 0);
  EXPECT_EQ(incpitch, 0);
  EXPECT_EQ(incyaw, 0);
  EXPECT_EQ(fov, 60.0);
}

TEST_F(InputTest, IdleReadsThePointerOncePerPassDuringADrag) {
  mouse(AUX_LEFTBUTTON, AUX_MOUSEDOWN, 10, 10);
  // The first pass finds the pointer still at the press point and counts as a read all the same,
  // which makes five.
  for (int i = 0; i < 5; ++i)
    idle_at(10, 10 + i);
  EXPECT_EQ(toolkit.pointer_reads, 5);
  EXPECT_TRUE(calls_named("glBegin").empty()) << "handlers draw nothing";
}

// One scripted input: a press or release at a point, or an idle pass with
// the pointer at a point.
struct Step {
  enum Kind { LeftDown, LeftUp, RightDown, RightUp, Idle } kind;
  int x, y;
};

struct DragCase {
  const char *what;
  // A horizontal left drag changes incpitch and a vertical one incyaw. At gain 60, 16 px right and
  // 24 px up add 6 and -6.
  int incpitch, incyaw;
  double fov;
  std::vector<Step> steps;
  int want_incpitch, want_incyaw;
  double want_fov;
  // The position left by the last press or by the last idle pass with a button held; releases and
  // idle passes without a button do not move it.
  int want_ox, want_oy;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name where it
// would otherwise dump the struct's bytes.
void PrintTo(const DragCase &c, std::ostream *os) { *os << c.what; }

// Deriving from InputTest gives every case a fresh SetUp with the bindings in place; the parameter
// interface is added beside it because InputTest takes no parameter.
class DragTest : public InputTest,
                 public ::testing::WithParamInterface<DragCase> {};

TEST_P(DragTest, AnglesAndGainFollowThePointerPath) {
  const DragCase &c = GetParam();
  // The starting values go in after SetUp and before the first step, as each idle pass works from
  // the current angles and gain. From 0 at gain 60, moving from x 10 to -30 adds -40 * 0.375 = -15
  // to incpitch, then moving from y 10 to 500 adds 490 * 0.25 = 122.5 to incyaw, stored as 122.
  incpitch = c.incpitch;
  incyaw = c.incyaw;
  fov = c.fov;
  for (const Step &s : c.steps) {
    switch (s.kind) {
    case Step::LeftDown: mouse(AUX_LEFTBUTTON, AUX_MOUSEDOWN, s.x, s.y); break;
    case Step::LeftUp: mouse(AUX_LEFTBUTTON, AUX_MOUSEUP, s.x, s.y); break;
    case Step::RightDown:
      mouse(AUX_RIGHTBUTTON, AUX_MOUSEDOWN, s.x, s.y);
      break;
    case Step::RightUp: mouse(AUX_RIGHTBUTTON, AUX_MOUSEUP, s.x, s.y); break;
    case Step::Idle: idle_at(s.x, s.y); break;
    }
  }
  EXPECT_EQ(incpitch, c.want_incpitch) << c.what;
  EXPECT_EQ(incyaw, c.want_incyaw) << c.what;
  // Exact comparison of doubles holds because the gain moves by whole steps and stops at 20 or
  // 140. After a left press at y 100 and its release, the right drag at y 200 is 100 px below that
  // press and adds 18, giving 78.
  EXPECT_EQ(fov, c.want_fov) << c.what;
  EXPECT_EQ(ox, c.want_ox) << c.what;
  EXPECT_EQ(oy, c.want_oy) << c.what;
}

using S = Step;

// One case per line reads better here than one field per line.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Paths, DragTest,
    ::testing::Values(
        // Left drag: horizontal turns about x at 2 * fov / 320 per pixel,
        // vertical about y at 2 * fov / 480, the whole sum truncated.
        DragCase{"3 px right: 1.125 truncated", 0, 0, 60,
                 {{S::LeftDown, 100, 100}, {S::Idle, 103, 100}}, 1, 0, 60, 103, 100},
        DragCase{"1 px right: 0.375 truncated, ox moves on", 0, 0, 60,
                 {{S::LeftDown, 100, 100}, {S::Idle, 101, 100}}, 0, 0, 60, 101, 100},
        DragCase{"1 px left from 10: 9.625 truncated", 10, 0, 60,
                 {{S::LeftDown, 100, 100}, {S::Idle, 99, 100}}, 9, 0, 60, 99, 100},
        DragCase{"1 px left from -10: -10.375 truncated", -10, 0, 60,
                 {{S::LeftDown, 100, 100}, {S::Idle, 99, 100}}, -10, 0, 60, 99, 100},
        DragCase{"1 px right from -10: toward 0 by one", -10, 0, 60,
                 {{S::LeftDown, 100, 100}, {S::Idle, 101, 100}}, -9, 0, 60, 101, 100},
        DragCase{"40 px down: yaw 10", 0, 0, 60,
                 {{S::LeftDown, 100, 100}, {S::Idle, 100, 140}}, 0, 10, 60, 100, 140},
        DragCase{"diagonal: both angles", 0, 0, 60,
                 {{S::LeftDown, 100, 100}, {S::Idle, 116, 76}}, 6, -6, 60, 116, 76},
        DragCase{"8 passes of 1 px lose every step", 0, 0, 60,
                 {{S::LeftDown, 0, 0}, {S::Idle, 1, 0}, {S::Idle, 2, 0},
                  {S::Idle, 3, 0}, {S::Idle, 4, 0}, {S::Idle, 5, 0},
                  {S::Idle, 6, 0}, {S::Idle, 7, 0}, {S::Idle, 8, 0}},
                 0, 0, 60, 8, 0},
        DragCase{"one pass of 8 px keeps them", 0, 0, 60,
                 {{S::LeftDown, 0, 0}, {S::Idle, 8, 0}}, 3, 0, 60, 8, 0},
        DragCase{"there and back again", 0, 0, 60,
                 {{S::LeftDown, 0, 0}, {S::Idle, 80, 0}, {S::Idle, 0, 0}},
                 0, 0, 60, 0, 0},
        DragCase{"a still pointer changes nothing", 4, 4, 60,
                 {{S::LeftDown, 50, 50}, {S::Idle, 50, 50}, {S::Idle, 50, 50}},
                 4, 4, 60, 50, 50},
        DragCase{"outside the window", 0, 0, 60,
                 {{S::LeftDown, 10, 10}, {S::Idle, -30, 10}, {S::Idle, -30, 500}},
                 -15, 122, 60, -30, 500},
        DragCase{"gain 140: 2 px is 1.75", 0, 0, 140,
                 {{S::LeftDown, 0, 0}, {S::Idle, 2, 0}}, 1, 0, 140, 2, 0},
        DragCase{"gain 20: 24 px down is 2", 0, 0, 20,
                 {{S::LeftDown, 0, 0}, {S::Idle, 0, 24}}, 0, 2, 20, 0, 24},
        DragCase{"released: the pointer no longer counts", 0, 0, 60,
                 {{S::LeftDown, 0, 0}, {S::Idle, 8, 0}, {S::LeftUp, 8, 0},
                  {S::Idle, 100, 100}},
                 3, 0, 60, 8, 0},
        // Right drag: from the press point, the same step again every pass
        // in which the pointer moved, clamped to 20..140.
        DragCase{"100 px below: 78, 96, 114, 132, 140", 0, 0, 60,
                 {{S::RightDown, 50, 100}, {S::Idle, 50, 200}, {S::Idle, 51, 200},
                  {S::Idle, 52, 200}, {S::Idle, 53, 200}, {S::Idle, 54, 200},
                  {S::Idle, 55, 200}},
                 0, 0, 140, 55, 200},
        DragCase{"100 px above: 42, 24, 20", 0, 0, 60,
                 {{S::RightDown, 50, 300}, {S::Idle, 50, 200}, {S::Idle, 51, 200},
                  {S::Idle, 52, 200}, {S::Idle, 53, 200}},
                 0, 0, 20, 53, 200},
        DragCase{"5 px below: step 0", 0, 0, 60,
                 {{S::RightDown, 50, 100}, {S::Idle, 50, 105}, {S::Idle, 60, 105}},
                 0, 0, 60, 60, 105},
        DragCase{"6 px below: step 1", 0, 0, 60,
                 {{S::RightDown, 50, 100}, {S::Idle, 50, 106}}, 0, 0, 61, 50, 106},
        DragCase{"-5 px above: step 0, truncated toward zero", 0, 0, 60,
                 {{S::RightDown, 50, 100}, {S::Idle, 50, 95}}, 0, 0, 60, 50, 95},
        DragCase{"resting away from the press point: one step only", 0, 0, 60,
                 {{S::RightDown, 50, 100}, {S::Idle, 50, 200}, {S::Idle, 50, 200},
                  {S::Idle, 50, 200}},
                 0, 0, 78, 50, 200},
        DragCase{"horizontal motion repeats the step", 0, 0, 60,
                 {{S::RightDown, 50, 100}, {S::Idle, 50, 200}, {S::Idle, 90, 200},
                  {S::Idle, 10, 200}},
                 0, 0, 114, 10, 200},
        DragCase{"the gain stays after the release", 0, 0, 60,
                 {{S::RightDown, 0, 0}, {S::Idle, 0, 100}, {S::RightUp, 0, 100},
                  {S::LeftDown, 0, 0}, {S::Idle, 5, 0}},
                 2, 0, 78, 5, 0},
        // Both buttons: the left drag wins; after its release the right drag
        // goes on from the last press of either button.
        DragCase{"both held: left only", 0, 0, 60,
                 {{S::RightDown, 0, 0}, {S::LeftDown, 0, 0}, {S::Idle, 0, 100}},
                 0, 25, 60, 0, 100},
        DragCase{"both held, left released: right from the last press", 0, 0, 60,
                 {{S::RightDown, 0, 0}, {S::LeftDown, 0, 100}, {S::Idle, 0, 110},
                  {S::LeftUp, 0, 110}, {S::Idle, 0, 200}},
                 0, 2, 78, 0, 200}));
// clang-format on

TEST_F(InputTest, GainIsClampedAtEveryStep) {
  mouse(AUX_RIGHTBUTTON, AUX_MOUSEDOWN, 50, 100);
  const double want[] = {78, 96, 114, 132, 140, 140};
  for (int i = 0; i < 6; ++i) {
    // x moves by one each pass because a pass with a still pointer adds no step; y stays 100 px
    // below the press, worth 18 a pass. The fifth pass would reach 150 and is held at 140.
    idle_at(50 + i, 200);
    EXPECT_EQ(fov, want[i]) << "pass " << i;
  }
  // Back up past the press point: down again from 140 without a detour.
  const double back[] = {122, 104, 86, 68, 50, 32, 20, 20};
  // Now 100 px above the press point, so each pass takes 18 off. Had the gain itself run on to 168
  // behind the limit, the first pass would give 150 and not 122. At the other end, 32 - 18 = 14 is
  // held at 20.
  for (int i = 0; i < 8; ++i) {
    idle_at(50 + i, 0);
    EXPECT_EQ(fov, back[i]) << "pass " << i;
  }
}

}  // namespace
