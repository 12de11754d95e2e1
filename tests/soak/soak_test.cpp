// SPDX-License-Identifier: MIT
// Soak test of the real program under a private Xvfb: thousands of random key
// presses, button presses and releases, pointer jumps, resizes and exposures
// on a mid-sized model; then the X server killed under a running program.
//
// The program must stay alive, answer an isolated redraw-causing event with
// exactly one timing line and pointer motion with none, keep its memory, and
// end with status 0 on Escape; without its X server it ends with one line on
// standard error and status 1. MESHLARK_SOAK_SECONDS sets the random phase's
// length (default 30).
// GoogleTest before Xlib: Xlib's macros (None, Bool) would break its headers.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/timing_line.h"

#ifndef MESHLARK_BINARY
#error "MESHLARK_BINARY must name the program under test"
#endif

namespace {

// A torus of u_steps x v_steps vertices in vertex form without normals (so
// the reader generates them), one triangle strip per ring, the second half
// of each ring's corners on a continuation line.
std::string write_torus(const std::string &dir, int u_steps, int v_steps) {
  std::string path = dir + "/soak_torus.obj";
  FILE *out = fopen(path.c_str(), "w");
  if (out == nullptr)
    return "";
  const double pi = 3.14159265358979323846;
  for (int u = 0; u < u_steps; ++u) {
    for (int v = 0; v < v_steps; ++v) {
      double a = 2 * pi * u / u_steps, b = 2 * pi * v / v_steps;
      double r = 1.0 + 0.4 * cos(b);
      fprintf(out, "v %.6f %.6f %.6f\n", r * cos(a), r * sin(a), 0.4 * sin(b));
    }
  }
  for (int u = 0; u < u_steps; ++u) {
    int next = (u + 1) % u_steps;
    fputs("t", out);
    for (int v = 0; v <= v_steps; ++v) {
      if (v == v_steps / 2)
        fputs("\nq", out);
      int w = v % v_steps;
      fprintf(out, " %d %d", u * v_steps + w + 1, next * v_steps + w + 1);
    }
    fputs("\n", out);
  }
  fclose(out);
  return path;
}

long resident_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0)
      return std::atol(line.c_str() + 6);
  }
  return -1;
}

// The program under test, with a thread that counts its timing lines and
// keeps any line of standard output that is not one.
class viewer_process {
public:
  bool start(const std::string &display, const std::string &model) {
    child_ = spawn_child({MESHLARK_BINARY, model},
                         {"DISPLAY=" + display, "LP_NUM_THREADS=1"});
    if (child_.pid < 0)
      return false;
    out_reader_ = std::thread([this] { read_lines(); });
    err_reader_ = std::thread([this] { read_errors(); });
    return true;
  }

  ~viewer_process() {
    kill_child_keep_pipes();
    join();
  }

  pid_t pid() const { return child_.pid; }
  int lines() const { return lines_.load(); }
  bool alive() {
    return child_.pid > 0 && kill(child_.pid, 0) == 0 && !ended();
  }

  std::vector<std::string> bad_lines() {
    std::lock_guard<std::mutex> hold(mutex_);
    return bad_lines_;
  }
  std::string errors() {
    std::lock_guard<std::mutex> hold(mutex_);
    return errors_;
  }

  // Waits for the count of timing lines to reach at least count.
  bool wait_lines(int count, double timeout_s) {
    double deadline = monotonic_seconds() + timeout_s;
    while (lines_.load() < count) {
      if (monotonic_seconds() > deadline || ended())
        return false;
      usleep(2000);
    }
    return true;
  }

  // Waits until no timing line has come for quiet_s seconds.
  void settle(double quiet_s, double timeout_s) {
    double deadline = monotonic_seconds() + timeout_s;
    int seen = lines_.load();
    double since = monotonic_seconds();
    while (monotonic_seconds() < deadline) {
      usleep(5000);
      int now = lines_.load();
      if (now != seen) {
        seen = now;
        since = monotonic_seconds();
      } else if (monotonic_seconds() - since >= quiet_s) {
        return;
      }
    }
  }

  bool wait_end(double timeout_s, child_result *result) {
    if (done_) {
      *result = result_;
      return true;
    }
    if (!wait_child(&child_, timeout_s, &result_))
      return false;
    done_ = true;
    *result = result_;
    join();
    return true;
  }

private:
  bool ended() {
    if (done_)
      return true;
    if (wait_child(&child_, 0, &result_))
      done_ = true;
    return done_;
  }

  void read_lines() {
    std::string pending;
    char buffer[4096];
    ssize_t got;
    while ((got = read(child_.out_fd, buffer, sizeof buffer)) > 0) {
      pending.append(buffer, static_cast<size_t>(got));
      size_t end;
      while ((end = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (is_timing_line(line, false)) {
          ++lines_;
        } else {
          std::lock_guard<std::mutex> hold(mutex_);
          bad_lines_.push_back(line);
        }
      }
    }
    if (!pending.empty()) {
      std::lock_guard<std::mutex> hold(mutex_);
      bad_lines_.push_back(pending + " (no newline)");
    }
  }

  void read_errors() {
    char buffer[4096];
    ssize_t got;
    while ((got = read(child_.err_fd, buffer, sizeof buffer)) > 0) {
      std::lock_guard<std::mutex> hold(mutex_);
      errors_.append(buffer, static_cast<size_t>(got));
    }
  }

  void kill_child_keep_pipes() {
    if (!done_ && child_.pid > 0) {
      kill(child_.pid, SIGKILL);
      wait_child(&child_, 5, &result_);
      done_ = true;
    }
  }

  void join() {
    if (out_reader_.joinable())
      out_reader_.join();
    if (err_reader_.joinable())
      err_reader_.join();
    if (child_.out_fd >= 0)
      close(child_.out_fd);
    if (child_.err_fd >= 0)
      close(child_.err_fd);
    child_.out_fd = child_.err_fd = -1;
  }

  running_child child_;
  child_result result_;
  bool done_ = false;
  std::atomic<int> lines_{0};
  std::mutex mutex_;
  std::vector<std::string> bad_lines_;
  std::string errors_;
  std::thread out_reader_, err_reader_;
};

// Finds the top-level window titled "Meshlark" (no window manager runs, so
// it is a child of the root).
Window find_viewer_window(Display *display, double timeout_s) {
  double deadline = monotonic_seconds() + timeout_s;
  while (monotonic_seconds() < deadline) {
    Window root_return, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent,
                   &children, &count)) {
      for (unsigned i = 0; i < count && found == 0; ++i) {
        char *name = nullptr;
        if (XFetchName(display, children[i], &name) && name != nullptr) {
          if (strcmp(name, "Meshlark") == 0)
            found = children[i];
          XFree(name);
        }
      }
      if (children != nullptr)
        XFree(children);
    }
    if (found != 0)
      return found;
    usleep(20000);
  }
  return 0;
}

// Sends input to the viewer's window through XTest, as a user would.
class input_driver {
public:
  // The viewer's exposures are sent to this connection too, to be counted.
  input_driver(Display *display, Window window)
      : display_(display), window_(window) {
    XSelectInput(display_, window_, ExposureMask);
    XFlush(display_);
  }

  // The runs of exposures of the viewer's window since the last call (an
  // exposure whose count is 0 ends a run), once the server has sent all.
  int exposure_runs() {
    XSync(display_, False);
    int runs = 0;
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      runs += event.type == Expose && event.xexpose.count == 0;
    }
    return runs;
  }

  void geometry(int *x, int *y, int *w, int *h) {
    XWindowAttributes attributes;
    XGetWindowAttributes(display_, window_, &attributes);
    Window child;
    XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), 0, 0,
                          x, y, &child);
    *w = attributes.width;
    *h = attributes.height;
  }

  void pointer_to(int x, int y) {
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, 0);
    XFlush(display_);
  }

  void pointer_inside(int dx, int dy) {
    int x, y, w, h;
    geometry(&x, &y, &w, &h);
    pointer_to(x + std::min(dx, w - 1), y + std::min(dy, h - 1));
  }

  void key(KeySym sym) {
    KeyCode code = XKeysymToKeycode(display_, sym);
    if (code == 0)
      return;
    XTestFakeKeyEvent(display_, code, True, 0);
    XTestFakeKeyEvent(display_, code, False, 0);
    XFlush(display_);
  }

  void key_with(KeySym modifier, KeySym sym) {
    KeyCode code = XKeysymToKeycode(display_, modifier);
    XTestFakeKeyEvent(display_, code, True, 0);
    key(sym);
    XTestFakeKeyEvent(display_, code, False, 0);
    XFlush(display_);
  }

  void button(unsigned number, bool press) {
    XTestFakeButtonEvent(display_, number, press ? True : False, 0);
    XFlush(display_);
  }

  void resize(int w, int h) {
    XResizeWindow(display_, window_, static_cast<unsigned>(w),
                  static_cast<unsigned>(h));
    XFlush(display_);
  }

  void expose(int x, int y, int w, int h) {
    XClearArea(display_, window_, x, y, static_cast<unsigned>(w),
               static_cast<unsigned>(h), True);
    XFlush(display_);
  }

  void sync() { XSync(display_, False); }

private:
  Display *display_;
  Window window_;
};

struct soak_counts {
  int keys = 0, bound_keys = 0;
  int presses = 0, releases = 0, bound_buttons = 0;
  int jumps = 0, outside = 0;
  int resizes = 0, exposures = 0;
  int total() const {
    return keys + presses + releases + jumps + resizes + exposures;
  }
};

class SoakTest : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/meshlark-soak-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    server_ = start_xvfb();
    ASSERT_FALSE(server_.display.empty()) << "Xvfb did not start";
  }

  void TearDown() override {
    if (display_ != nullptr)
      XCloseDisplay(display_);
    stop_xvfb(&server_);
    if (!dir_.empty())
      std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  // Starts the viewer on model and waits for its window and first frame.
  void open_viewer(viewer_process *viewer, const std::string &model) {
    ASSERT_TRUE(viewer->start(server_.display, model));
    display_ = XOpenDisplay(server_.display.c_str());
    ASSERT_NE(display_, nullptr);
    window_ = find_viewer_window(display_, 20);
    ASSERT_NE(window_, 0u) << "no window titled Meshlark; stderr: "
                           << viewer->errors();
    ASSERT_TRUE(viewer->wait_lines(1, 20))
        << "no first frame; stderr: " << viewer->errors();
  }

  std::string dir_;
  xvfb_server server_;
  Display *display_ = nullptr;
  Window window_ = 0;
};

// The lines one isolated event gives: the program is left to settle before
// and after, so the count is exact.
int lines_for(viewer_process *viewer, int expected,
              const std::function<void()> &send) {
  viewer->settle(0.3, 10);
  int before = viewer->lines();
  send();
  if (expected > 0)
    viewer->wait_lines(before + expected, 10);
  viewer->settle(0.4, 10);
  return viewer->lines() - before;
}

void expect_lines_for(viewer_process *viewer, int expected, const char *what,
                      const std::function<void()> &send) {
  EXPECT_EQ(lines_for(viewer, expected, send), expected) << what;
}

// A resize redraws for its configure event; and as the window forgets its
// contents when its size changes, the server sends exposures along. The
// viewer draws once for both when they reach it in one pass of its loop,
// and once more when the exposures come in a later pass than the configure
// event: which of the two happens is the server's timing, so a second line
// is right only where the resize was exposed.
void expect_lines_for_resize(viewer_process *viewer, input_driver *input, int w,
                             int h) {
  SCOPED_TRACE("a resize to " + std::to_string(w) + "x" + std::to_string(h));
  input->exposure_runs();
  int lines = lines_for(viewer, 1, [&] { input->resize(w, h); });
  int runs = input->exposure_runs();
  EXPECT_GE(lines, 1);
  EXPECT_LE(lines, 1 + std::min(runs, 1)) << runs << " runs of exposures";
}

void probe(viewer_process *viewer, input_driver *input) {
  input->pointer_inside(160, 240);
  expect_lines_for(viewer, 1, "Right arrow", [&] { input->key(XK_Right); });
  expect_lines_for(viewer, 0, "pointer motion inside", [&] {
    for (int i = 0; i < 20; ++i)
      input->pointer_inside(10 + 7 * i, 20 + 11 * i);
  });
  expect_lines_for(viewer, 1, "left press", [&] { input->button(1, true); });
  expect_lines_for(viewer, 0, "motion during a drag",
                   [&] { input->pointer_inside(200, 300); });
  expect_lines_for(viewer, 1, "left release", [&] { input->button(1, false); });
  expect_lines_for(viewer, 1, "middle press", [&] { input->button(2, true); });
  expect_lines_for(viewer, 0, "middle release",
                   [&] { input->button(2, false); });
  expect_lines_for(viewer, 0, "a key without a binding",
                   [&] { input->key(XK_a); });
  expect_lines_for_resize(viewer, input, 360, 520);
  expect_lines_for_resize(viewer, input, 320, 480);
  input->exposure_runs();
  expect_lines_for(viewer, 1, "an exposure",
                   [&] { input->expose(10, 10, 100, 100); });
}

TEST_F(SoakTest, RandomInputKeepsTheViewerAliveAndItsMemoryFlat) {
  double seconds = 30;
  if (const char *text = getenv("MESHLARK_SOAK_SECONDS"))
    seconds = atof(text);
  std::string model = write_torus(dir_, 250, 100);
  ASSERT_FALSE(model.empty());
  viewer_process viewer;
  open_viewer(&viewer, model);
  if (HasFatalFailure())
    return;
  input_driver input(display_, window_);

  probe(&viewer, &input);
  ASSERT_TRUE(viewer.alive());

  std::mt19937 rng(12345);
  auto pick = [&rng](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
  };
  // Arrows have bindings; the letters, digits, space and Return have codes
  // but no binding; F5 and the modifiers alone have no code.
  const KeySym keys[] = {XK_Left,   XK_Right, XK_Up,      XK_Down,
                         XK_a,      XK_Z,     XK_5,       XK_space,
                         XK_Return, XK_F5,    XK_Shift_L, XK_Control_L};
  soak_counts counts;
  bool held[6] = {false, false, false, false, false, false};
  long rss_before = -1;
  int lines_at_start = viewer.lines();
  double start = monotonic_seconds();
  double warmup_end = start + seconds * 0.2;

  while (monotonic_seconds() - start < seconds) {
    int x, y, w, h;
    input.geometry(&x, &y, &w, &h);
    int choice = pick(0, 99);
    if (choice < 35) {
      KeySym sym = keys[pick(0, 11)];
      bool inside = pick(0, 9) < 8;
      if (inside)
        input.pointer_to(x + pick(0, w - 1), y + pick(0, h - 1));
      if (pick(0, 4) == 0) {
        input.key_with(pick(0, 1) ? XK_Shift_L : XK_Control_L, sym);
      } else {
        input.key(sym);
      }
      ++counts.keys;
      if (sym == XK_Left || sym == XK_Right || sym == XK_Up || sym == XK_Down)
        ++counts.bound_keys;
    } else if (choice < 60) {
      unsigned number = static_cast<unsigned>(pick(1, 5));
      bool press = !held[number];
      input.button(number, press);
      held[number] = press;
      if (press) {
        ++counts.presses;
      } else {
        ++counts.releases;
      }
      // X buttons 1 and 3 are bound both ways, button 2 on its press only.
      if (number == 1 || number == 3 || (number == 2 && press))
        ++counts.bound_buttons;
    } else if (choice < 88) {
      if (pick(0, 3) == 0) {
        input.pointer_to(pick(0, 1279), pick(0, 1023));
        ++counts.outside;
      } else {
        input.pointer_to(x + pick(-20, w + 20), y + pick(-20, h + 20));
      }
      ++counts.jumps;
    } else if (choice < 94) {
      input.resize(pick(40, 900), pick(40, 900));
      ++counts.resizes;
    } else {
      input.expose(pick(0, w - 1), pick(0, h - 1), pick(1, w), pick(1, h));
      ++counts.exposures;
    }
    if (counts.total() % 16 == 0) {
      input.sync();
      usleep(10000);
    }
    if (rss_before < 0 && monotonic_seconds() > warmup_end) {
      rss_before = resident_kb(viewer.pid());
    }
    if (counts.total() % 1000 == 0) {
      for (unsigned number = 1; number <= 5; ++number) {
        if (held[number])
          input.button(number, false);
        held[number] = false;
      }
      ASSERT_TRUE(viewer.alive()) << "stderr: " << viewer.errors();
    }
  }
  for (unsigned number = 1; number <= 5; ++number) {
    if (held[number])
      input.button(number, false);
  }
  input.resize(320, 480);
  input.sync();
  viewer.settle(0.5, 20);
  ASSERT_TRUE(viewer.alive()) << "stderr: " << viewer.errors();
  long rss_after = resident_kb(viewer.pid());
  double duration = monotonic_seconds() - start;

  // Every line is a timing line, and there is no more than one for each
  // event that may ask for a redraw (a resize may bring an exposure along).
  int random_lines = viewer.lines() - lines_at_start;
  int may_redraw = counts.bound_keys + counts.bound_buttons + counts.releases +
                   2 * counts.resizes + counts.exposures;
  EXPECT_TRUE(viewer.bad_lines().empty()) << viewer.bad_lines().front();
  EXPECT_EQ(viewer.errors(), "");
  EXPECT_GT(random_lines, 0);
  EXPECT_LE(random_lines, may_redraw);
  // Memory: llvmpipe's buffers follow the window size, which is back at the
  // start size; what remains must not have grown past a small margin.
  EXPECT_LE(rss_after, rss_before + std::max(8192L, rss_before / 10))
      << "VmRSS grew from " << rss_before << " kB to " << rss_after << " kB";

  probe(&viewer, &input);

  printf(
      "soak: %d events in %.1f s (%d keys, %d presses, %d releases, %d pointer "
      "jumps "
      "of which %d anywhere on the screen, %d resizes, %d exposures); %d "
      "timing lines; "
      "VmRSS %ld kB after warm-up, %ld kB at the end\n",
      counts.total(), duration, counts.keys, counts.presses, counts.releases,
      counts.jumps, counts.outside, counts.resizes, counts.exposures,
      random_lines, rss_before, rss_after);

  // Escape still ends the program, with status 0 and no further line.
  input.pointer_inside(160, 240);
  viewer.settle(0.3, 10);
  int before_escape = viewer.lines();
  input.key(XK_Escape);
  child_result result;
  ASSERT_TRUE(viewer.wait_end(10, &result)) << "Escape did not end the program";
  EXPECT_TRUE(result.exited) << "ended by signal " << result.signal;
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(viewer.lines(), before_escape);
}

TEST_F(SoakTest, LostXServerEndsTheViewerWithStatusOne) {
  std::string model = write_torus(dir_, 40, 20);
  ASSERT_FALSE(model.empty());
  viewer_process viewer;
  open_viewer(&viewer, model);
  if (HasFatalFailure())
    return;
  input_driver input(display_, window_);
  input.pointer_inside(160, 240);
  input.button(1, true);  // a drag: the program asks for the pointer each pass
  input.sync();
  XCloseDisplay(display_);
  display_ = nullptr;

  kill_xvfb(&server_);
  child_result result;
  ASSERT_TRUE(viewer.wait_end(10, &result))
      << "the program outlived its X server";
  EXPECT_TRUE(result.exited) << "ended by signal " << result.signal;
  EXPECT_EQ(result.status, 1);
  std::string errors = viewer.errors();
  // The toolkit's own line, then one naming the display.
  EXPECT_EQ(errors.rfind("Lost the connection to the X display!\n", 0), 0u)
      << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2) << errors;
  printf("soak: without its X server the program wrote: %s", errors.c_str());
}

}  // namespace
