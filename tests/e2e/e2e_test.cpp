// SPDX-License-Identifier: MIT
// The real program under its own Xvfb, with real input and real pixels.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <ostream>

#include "tests/e2e/session.h"
#include "tests/support/timing_line.h"

namespace {

// The box fixture is 2 wide and 3 high around the origin: the fit scales it
// by 80, and the 320 x 480 window shows 200 x 300 units at 1.6 pixels each,
// so its front side covers x 32 to 288 and y 48 to 432, centred.
class Viewer : public ::testing::Test {
protected:
  void SetUp() override {
    xvfb_ = std::make_unique<Xvfb>();
    ASSERT_TRUE(xvfb_->ok()) << "Xvfb did not start";
    screen_ = std::make_unique<XClient>(xvfb_->name());
    ASSERT_TRUE(screen_->ok());
  }

  // Starts the program on the box and waits for its window and first frame.
  void start() {
    program_ = std::make_unique<Program>(
        xvfb_->name(), std::vector<std::string>{MESHLARK_BINARY, MESHLARK_BOX});
    window_ = screen_->find("Meshlark", 10000);
    ASSERT_NE(window_, 0u) << program_->err();
    ASSERT_EQ(program_->wait_lines(1, 10000), 1u) << program_->err();
    first_ = screen_->settled(window_);
    // Keys go where the pointer is: there is no window manager.
    screen_->move(window_, 5, 5);
  }

  // Line count after the program has had time to answer and to go quiet.
  size_t lines_settled(size_t expect) {
    program_->wait_lines(expect, 3000);
    return program_->lines_after(300);
  }

  Picture now() { return screen_->settled(window_); }

  // Pictures to look at when the test fails: saved then as TEST-NAME.ppm.
  void keep(const Picture &p, const char *name) { kept_.emplace_back(name, p); }

  void TearDown() override {
    if (!HasFailure())
      return;
    const std::string test =
        ::testing::UnitTest::GetInstance()->current_test_info()->name();
    kept_.emplace_back("first", first_);
    for (const auto &[name, p] : kept_)
      save_ppm(p, test + "-" + name + ".ppm");
  }

  std::unique_ptr<Xvfb> xvfb_;
  std::unique_ptr<XClient> screen_;
  std::unique_ptr<Program> program_;
  Window window_ = 0;
  Picture first_;
  std::vector<std::pair<std::string, Picture>> kept_;
};

TEST_F(Viewer, OpensTitledSizedAndShowsTheLitModelWithOneTimingLine) {
  start();
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(screen_->display(), window_, &a));
  EXPECT_EQ(a.width, 320);
  EXPECT_EQ(a.height, 480);

  EXPECT_EQ(program_->lines_after(300), 1u)
      << "one frame for the first exposure";
  EXPECT_TRUE(is_timing_line(program_->lines()[0], false))
      << program_->lines()[0];

  const Lit lit = measure(first_);
  EXPECT_GT(lit.count, 320 * 480 / 3)
      << "the front side covers 43% of the window";
  EXPECT_GT(lit.cyan, lit.count * 9 / 10) << "lit in the colour (0, 1, 1)";
  EXPECT_NEAR(lit.min_x, 32, 3);
  EXPECT_NEAR(lit.max_x, 287, 3);
  EXPECT_NEAR(lit.min_y, 48, 3);
  EXPECT_NEAR(lit.max_y, 431, 3);
  const std::pair<int, int> corners[] = {
      {0, 0}, {319, 0}, {0, 479}, {319, 479}, {10, 240}};
  for (auto [x, y] : corners)
    EXPECT_EQ(first_.at(x, y), 0u) << "black background at " << x << "," << y;
}

TEST_F(Viewer, RightArrowRedrawsOnceAndSwingsTheModelRight) {
  start();
  screen_->tap(XK_Right);
  EXPECT_EQ(lines_settled(2), 2u);
  const Picture turned = now();
  keep(turned, "turned");
  EXPECT_GT(difference(first_, turned), 0.01);
  // The yaw of 5 degrees, turned on both sides of the move of 55 along z,
  // carries the box's origin 55 * sin(5 degrees) = 4.8 units to the right.
  const double shift = measure(turned).centre_x() - measure(first_).centre_x();
  EXPECT_NEAR(shift, 4.8 * 1.6, 2.5);
  EXPECT_NEAR(measure(turned).centre_y(), measure(first_).centre_y(), 1.0);
}

TEST_F(Viewer, MiddleButtonBringsBackTheFirstPicture) {
  start();
  // One key at a time: presses handled in one pass share one frame.
  for (KeySym k : {XK_Right, XK_Up, XK_Up}) {
    const size_t had = program_->lines().size();
    screen_->tap(k);
    program_->wait_lines(had + 1, 3000);
  }
  EXPECT_GT(difference(first_, now()), 0.01);
  const size_t before = program_->lines_after(300);
  EXPECT_EQ(before, 4u);

  screen_->move(window_, 160, 240);
  screen_->button(2, true);
  sleep_ms(30);
  screen_->button(2, false);
  EXPECT_EQ(lines_settled(before + 1), before + 1)
      << "the release draws nothing";
  const Picture back = now();
  keep(back, "back");
  EXPECT_LT(difference(first_, back), 0.001);
}

TEST_F(Viewer, LeftDragTurnsTheModelOnlyAtTheRelease) {
  start();
  screen_->move(window_, 120, 240);
  screen_->button(1, true);
  EXPECT_EQ(lines_settled(2), 2u) << "the press draws one frame";
  EXPECT_LT(difference(first_, now()), 0.001) << "at the same angles";

  // 80 pixels to the right: 30 degrees about x at the start gain.
  for (int x = 130; x <= 200; x += 10) {
    screen_->move(window_, x, 240);
    sleep_ms(15);
  }
  EXPECT_EQ(program_->lines_after(300), 2u) << "no frame while dragging";
  EXPECT_LT(difference(first_, now()), 0.001) << "no change before the release";

  sleep_ms(30);
  screen_->button(1, false);
  EXPECT_EQ(lines_settled(3), 3u) << "the release draws one frame";
  const Picture turned = now();
  keep(turned, "turned");
  EXPECT_GT(difference(first_, turned), 0.05);
  // Turned about x, the box grows taller on the screen, still centred on x.
  const Lit lit = measure(turned);
  EXPECT_GT(lit.max_y - lit.min_y,
            measure(first_).max_y - measure(first_).min_y);
  EXPECT_NEAR(lit.centre_x(), measure(first_).centre_x(), 1.0);
}

TEST_F(Viewer, LeftDragGivesTheAnglesOfItsPath) {
  start();
  // Steps of 16 pixels across and 20 down are 6 and 5 degrees at the start
  // gain, whole numbers, so the angles do not depend on how the loop's passes
  // sample the path: 30 about x and 25 about y, as six Down and five Right
  // presses give.
  screen_->move(window_, 80, 100);
  screen_->button(1, true);
  EXPECT_EQ(lines_settled(2), 2u);
  for (int step = 1; step <= 5; ++step) {
    screen_->move(window_, 80 + 16 * step, 100 + 20 * step);
    sleep_ms(15);
  }
  sleep_ms(30);
  screen_->button(1, false);
  EXPECT_EQ(lines_settled(3), 3u);
  const Picture dragged = now();
  keep(dragged, "dragged");
  EXPECT_GT(difference(first_, dragged), 0.05);

  screen_->button(2, true);  // back to 0 and 0
  screen_->button(2, false);
  size_t had = lines_settled(4);
  for (KeySym k : {XK_Down, XK_Down, XK_Down, XK_Down, XK_Down, XK_Down,
                   XK_Right, XK_Right, XK_Right, XK_Right, XK_Right}) {
    screen_->tap(k);
    had = program_->wait_lines(had + 1, 3000);
  }
  const Picture keyed = now();
  keep(keyed, "keyed");
  EXPECT_LT(difference(dragged, keyed), 0.001);
}

TEST_F(Viewer, ResizeRedrawsOnceWithTheProjectionOfTheNewSize) {
  start();
  XResizeWindow(screen_->display(), window_, 640, 960);
  XSync(screen_->display(), False);
  EXPECT_EQ(lines_settled(2), 2u);
  const Picture big = now();
  keep(big, "big");
  ASSERT_EQ(big.width, 640);
  ASSERT_EQ(big.height, 960);
  // The shorter side still spans 200 units and the fit stays that of
  // 320 x 480: the box simply doubles, at 3.2 pixels a unit.
  const Lit lit = measure(big);
  EXPECT_NEAR(lit.min_x, 64, 4);
  EXPECT_NEAR(lit.max_x, 575, 4);
  EXPECT_NEAR(lit.min_y, 96, 4);
  EXPECT_NEAR(lit.max_y, 863, 4);
}

TEST_F(Viewer, PointerMotionAloneDrawsNothing) {
  start();
  for (int i = 0; i < 20; ++i) {
    screen_->move(window_, 10 + 15 * i, 20 + 22 * i);
    sleep_ms(5);
  }
  screen_->move(window_, 400, 600);  // outside the window too
  EXPECT_EQ(program_->lines_after(400), 1u);
  EXPECT_LT(difference(first_, now()), 0.001);
}

TEST_F(Viewer, EscapeEndsWithStatusZeroAndNoFurtherLine) {
  start();
  screen_->tap(XK_Escape);
  const int status = program_->wait_exit(5000);
  ASSERT_NE(status, -1) << "still running after Escape";
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(program_->lines().size(), 1u) << program_->out();
}

// With nobody reading the timing lines (the program piped into head, say),
// the next frame ends it as SIGPIPE ends any writer into a closed pipe.
TEST_F(Viewer, ClosedOutputPipeEndsTheProgramAtTheNextFrame) {
  start();
  program_->close_output();
  screen_->tap(XK_Right);
  const int status = program_->wait_exit(5000);
  ASSERT_NE(status, -1) << "still running with nobody reading its lines";
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGPIPE);
  EXPECT_EQ(program_->err(), "");
}

// Where SIGPIPE is blocked in the mask the program inherits, a closed pipe
// ends the timing lines alone: the window goes on answering, at rest it
// sleeps instead of trying the dead pipe again and again, and no line is
// told as not read at the end.
TEST_F(Viewer, ClosedOutputPipeWithSigpipeBlockedEndsOnlyTheLines) {
  sigset_t pipe_signal, was;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &pipe_signal, &was), 0);
  start();
  pthread_sigmask(SIG_SETMASK, &was, nullptr);
  ASSERT_FALSE(HasFatalFailure());
  program_->close_output();
  screen_->tap(XK_Right);
  const Picture turned = now();
  keep(turned, "turned");
  EXPECT_GT(difference(first_, turned), 0.01) << "the window stopped";
  const double before = program_->cpu_seconds();
  sleep_ms(1000);
  EXPECT_LT(program_->cpu_seconds() - before, 0.25)
      << "the window at rest keeps a processor busy";
  screen_->tap(XK_Escape);
  const int status = program_->wait_exit(5000);
  ASSERT_NE(status, -1) << "still running after Escape";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(program_->err(), "");
}

// A reader that stops (the program piped into a pager left unscrolled):
// the frames go on, the lines that do not fit wait or are dropped, Escape
// still ends the program at once, and the drop is told on standard error.
TEST_F(Viewer, AnUnreadOutputPipeNeverStopsTheWindow) {
  start();
  program_->hold_output(4096);
  // Far more frames than a page of pipe and the waiting lines hold together.
  for (int i = 0; i < 250; ++i) {
    screen_->tap(i % 2 == 0 ? XK_Right : XK_Left);
    sleep_ms(2);
  }
  sleep_ms(200);
  screen_->tap(XK_Escape);
  const int status = program_->wait_exit(5000);
  ASSERT_NE(status, -1) << "an unread pipe stopped the window";
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(program_->err().find("meshlark: standard output was not read: "),
            std::string::npos)
      << program_->err();

  program_->resume_output();
  program_->wait_exit(500);
  ASSERT_GT(program_->lines().size(), 1u);
  for (const std::string &line : program_->lines())
    ASSERT_TRUE(is_timing_line(line, false)) << line;
}

// Lines that waited for the reader follow as soon as it reads again, without
// another frame to carry them, and none is lost.
TEST_F(Viewer, WaitingLinesFollowWhenTheReaderReadsAgain) {
  start();
  program_->hold_output(4096);
  for (int i = 0; i < 20; ++i) {
    screen_->tap(i % 2 == 0 ? XK_Right : XK_Left);
    sleep_ms(20);
  }
  program_->resume_output();
  const size_t got = program_->lines_after(1000);
  EXPECT_GT(got, 10u);
  screen_->tap(XK_Right);
  EXPECT_EQ(lines_settled(got + 1), got + 1)
      << "every line came before the next frame's";
  EXPECT_EQ(program_->err(), "");
}

// Timing lines that cannot be written (a full disk) are told once, with the
// system's reason, and the window goes on answering.
TEST_F(Viewer, AnUnwritableOutputIsToldOnceAndTheWindowGoesOn) {
  program_ = std::make_unique<Program>(
      xvfb_->name(),
      std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" \"$1\" >/dev/full",
                               MESHLARK_BINARY, MESHLARK_BOX});
  window_ = screen_->find("Meshlark", 10000);
  ASSERT_NE(window_, 0u) << program_->err();
  screen_->move(window_, 5, 5);
  for (int i = 0; i < 3; ++i) {
    screen_->tap(XK_Right);
    sleep_ms(100);
  }
  EXPECT_EQ(program_->wait_exit(300), -1) << "still running";
  screen_->tap(XK_Escape);
  const int status = program_->wait_exit(5000);
  ASSERT_NE(status, -1) << "still running after Escape";
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(program_->err(),
            "meshlark: cannot write the timing lines: No "
            "space left on device\n");
}

// Models whose frame takes seconds, each of window-sized triangles drawn over
// each other: 120,000 "f" faces; one "t" strip of 2,000,000 corners; one "f"
// polygon going on in 2,000,000 "q" lines of a corner each. The program's
// answer to an event that ends it comes within a fraction of a second all
// the same, with the status that event gives, whether the renderer draws on
// a thread of its own (Mesa's llvmpipe with one drawing thread: the frame's
// work comes at its end) or inside the program (with none: the work comes
// inside the GL calls that send the faces).
struct LongFrameCase {
  const char *model;    // triangles, strip, polygon
  const char *event;    // Escape, Close, Destroyed
  const char *threads;  // LP_NUM_THREADS
};

void PrintTo(const LongFrameCase &c, std::ostream *out) {
  *out << c.model << ", " << c.event << ", LP_NUM_THREADS=" << c.threads;
}

class LongFrame : public Viewer,
                  public ::testing::WithParamInterface<LongFrameCase> {
protected:
  void SetUp() override {
    Viewer::SetUp();
    model_ = "long-frame-" + std::to_string(getpid()) + ".obj";
    std::ofstream out(model_);
    out << "v -1 -1.5 0\nv 1 -1.5 0\nv 0 1.5 0\n";
    const std::string kind = GetParam().model;
    if (kind == "triangles") {
      for (int i = 0; i < 120000; ++i)
        out << "f 1 2 3\n";
    } else if (kind == "strip") {
      out << "t";
      for (int i = 0; i < 2000000; ++i)
        out << (i % 3 == 0 ? " 1" : i % 3 == 1 ? " 2" : " 3");
      out << "\n";
    } else {
      out << "f 1 2 3\n";
      for (int i = 0; i < 2000000; ++i)
        out << (i % 2 == 0 ? "q 2\n" : "q 3\n");
    }
  }
  void TearDown() override {
    std::remove(model_.c_str());
    Viewer::TearDown();
  }
  std::string model_;
};

TEST_P(LongFrame, EndsTheProgramDuringTheFrame) {
  const std::string how = GetParam().event;
  program_ = std::make_unique<Program>(
      xvfb_->name(), std::vector<std::string>{MESHLARK_BINARY, model_},
      std::vector<std::string>{std::string("LP_NUM_THREADS=") +
                               GetParam().threads});
  window_ = screen_->find("Meshlark", 10000);
  ASSERT_NE(window_, 0u) << program_->err();
  screen_->move(window_, 5, 5);
  sleep_ms(1000);  // well inside the first frame
  ASSERT_EQ(program_->lines_after(0), 0u) << "the frame is not long enough";

  Display *d = screen_->display();
  if (how == "Escape") {
    screen_->tap(XK_Escape);
  } else if (how == "Close") {
    XEvent close = {};
    close.xclient.type = ClientMessage;
    close.xclient.window = window_;
    close.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    XSendEvent(d, window_, False, NoEventMask, &close);
  } else {
    XDestroyWindow(d, window_);
  }
  XSync(d, False);
  const double sent = monotonic_seconds();
  const int status = program_->wait_exit(10000);
  const double took = monotonic_seconds() - sent;
  ASSERT_NE(status, -1) << "still running";
  // The figure to meet is 0.2 s; the bound leaves room for a loaded machine
  // while a frame of these models takes several seconds.
  EXPECT_LT(took, 1.0) << "answered only after the frame";
  EXPECT_EQ(program_->lines().size(), 0u) << "the frame was not left";
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), how == "Destroyed" ? 1 : 0);
  if (how == "Destroyed") {
    EXPECT_EQ(program_->err(),
              "meshlark: the window was destroyed by another program\n");
  } else {
    EXPECT_EQ(program_->err(), "");
  }
}

std::vector<LongFrameCase> long_frame_cases() {
  std::vector<LongFrameCase> out;
  for (const char *model : {"triangles", "strip", "polygon"})
    for (const char *event : {"Escape", "Close", "Destroyed"})
      for (const char *threads : {"1", "0"})
        out.push_back({model, event, threads});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Events, LongFrame,
                         ::testing::ValuesIn(long_frame_cases()),
                         [](const ::testing::TestParamInfo<LongFrameCase> &p) {
                           return std::string(p.param.event) + "_" +
                                  p.param.model +
                                  (std::string(p.param.threads) == "0"
                                       ? "_drawn_inside"
                                       : "_drawn_beside");
                         });

// Started with standard streams closed, the program must not take a closed
// one for its display connection: keys still turn the model and Escape ends
// it. Each row names the streams the shell closes before it starts.
class ClosedStreams : public Viewer,
                      public ::testing::WithParamInterface<const char *> {};

TEST_P(ClosedStreams, KeysAndEscapeStillWork) {
  program_ = std::make_unique<Program>(
      xvfb_->name(),
      std::vector<std::string>{"/bin/sh", "-c",
                               std::string("exec \"$0\" \"$1\" ") + GetParam(),
                               MESHLARK_BINARY, MESHLARK_BOX});
  window_ = screen_->find("Meshlark", 10000);
  ASSERT_NE(window_, 0u) << program_->err();
  // No timing line to wait for: the first frame shows as lit pixels.
  for (int i = 0; i < 100 && measure(first_).count == 0; ++i)
    first_ = now();
  ASSERT_GT(measure(first_).count, 0) << "no first frame";
  screen_->move(window_, 5, 5);

  screen_->tap(XK_Right);
  Picture turned = now();
  for (int i = 0; i < 50 && difference(first_, turned) < 0.01; ++i)
    turned = now();
  keep(turned, "turned");
  EXPECT_GT(difference(first_, turned), 0.01)
      << "the key press was not honoured";

  screen_->tap(XK_Escape);
  const int status = program_->wait_exit(5000);
  ASSERT_NE(status, -1) << "still running after Escape";
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

std::string closed_name(const ::testing::TestParamInfo<const char *> &param) {
  return param.index == 0 ? "Output" : param.index == 1 ? "Error" : "All";
}

INSTANTIATE_TEST_SUITE_P(Streams, ClosedStreams,
                         ::testing::Values(">&-", "2>&-", "<&- >&- 2>&-"),
                         closed_name);

TEST_F(Viewer, MissingFileGivesTheMessageStatusOneAndNoWindow) {
  Display *d = screen_->display();
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, False);

  Program p(xvfb_->name(), {MESHLARK_BINARY, "/nonexistent/model.obj"});
  const int status = p.wait_exit(5000);
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(p.out(), "Error in the file name\n");

  XSync(d, False);
  int windows = 0;
  while (XPending(d)) {
    XEvent ev;
    XNextEvent(d, &ev);
    if (ev.type == CreateNotify || ev.type == MapNotify)
      ++windows;
  }
  EXPECT_EQ(windows, 0) << "no window was created";
}

// The toolkit says why on standard error; the viewer then ends with status 1
// and draws nothing.
void expect_no_window(const std::string &display, const char *line) {
  Program p(display, {MESHLARK_BINARY, MESHLARK_BOX});
  const int status = p.wait_exit(10000);
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(p.out(), "");
  EXPECT_NE(p.err().find(line), std::string::npos) << p.err();
}

TEST(NoWindow, DisplayWithoutGlxEndsWithStatusOne) {
  Xvfb no_glx({"-extension", "GLX"});
  ASSERT_TRUE(no_glx.ok());
  expect_no_window(no_glx.name(), "No glx extension!\n");
}

// With one descriptor left, the connection takes it and the GL library
// cannot load its driver: the toolkit's line, then what failed and why.
TEST(NoWindow, RunningOutOfDescriptorsSaysWhatFailedAndWhy) {
  Xvfb server;
  ASSERT_TRUE(server.ok());
  Program p(server.name(),
            {"/bin/sh", "-c",
             // LeakSanitizer's exit check needs descriptors of its own.
             "exec 3</dev/null 4>&- && ulimit -n 5 && "
             "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" "
             "exec \"$0\" \"$1\"",
             MESHLARK_BINARY, MESHLARK_BOX});
  const int status = p.wait_exit(10000);
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(p.err(),
            "Window type not found!\n"
            "meshlark: cannot load the GL driver: Too many open "
            "files\n");
}

TEST(NoWindow, NoDisplayEndsWithStatusOne) {
  // A display number with no server: no socket and no lock file for it.
  int number = 4000 + int(getpid() % 2000);
  while (access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) ==
             0 ||
         access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK) ==
             0)
    ++number;
  expect_no_window(":" + std::to_string(number), "Can't connect to display!\n");
}

}  // namespace
