// SPDX-License-Identifier: MIT
// The real toolkit under an Xvfb of each test's own, driven with XTest input:
// the probe program prints a line per handler and display call, and these
// tests read them.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "tests/support/child.h"
#include "tests/support/xvfb.h"

namespace {

using Strings = std::vector<std::string>;

void pause_ms(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Waits up to timeout_ms for an event on display that wanted accepts;
// true when one came. Events before it are taken off the queue.
template <class Wanted>
bool wait_for_event(Display *display, int timeout_ms, Wanted &&wanted) {
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (wanted(event))
        return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0)
      return false;
    pollfd p = {ConnectionNumber(display), POLLIN, 0};
    poll(&p, 1, static_cast<int>(left));
  }
}

// Reads whole lines from a pipe, each within a time limit.
struct line_reader {
  int fd = -1;
  std::string pending;
  bool closed = false;

  // False when no whole line came within timeout_ms or the pipe closed.
  bool next(std::string *line, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(timeout_ms);
    for (;;) {
      size_t end = pending.find('\n');
      if (end != std::string::npos) {
        *line = pending.substr(0, end);
        pending.erase(0, end + 1);
        return true;
      }
      if (closed)
        return false;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0)
        return false;
      pollfd p = {fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0)
        continue;
      char buffer[4096];
      ssize_t got = read(fd, buffer, sizeof buffer);
      if (got <= 0) {
        closed = true;
      } else {
        pending.append(buffer, static_cast<size_t>(got));
      }
    }
  }

  // Every line that comes within ms.
  Strings all_within(int ms) {
    Strings lines;
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::string line;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0 || !next(&line, static_cast<int>(left)))
        return lines;
      lines.push_back(line);
    }
  }
};

// Everything left in a pipe until its writer closes it.
std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(got));
  return text;
}

// The test's own Xvfb, which it can also kill mid-run.
struct test_server {
  xvfb_server server;
  std::string display;  // kept after a kill, for the messages that follow

  bool start(const Strings &extra) {
    server = start_xvfb(extra);
    display = server.display;
    return !display.empty();
  }
  void kill_now() { kill_xvfb(&server); }
  void stop() { stop_xvfb(&server); }
};

// The probe program, its output read line by line.
struct probe_process {
  running_child child;
  pid_t pid = -1;  // while it runs
  line_reader out;
  int err = -1;
  int status = -1;  // the wait status once it has ended

  // display: the probe's DISPLAY, none when empty; environment: more
  // NAME=value settings.
  void start(const std::string &display, const Strings &args,
             const Strings &environment = {}) {
    Strings words = {TOOLKIT_PROBE};
    words.insert(words.end(), args.begin(), args.end());
    Strings settings = {display.empty() ? "DISPLAY" : "DISPLAY=" + display,
                        "LP_NUM_THREADS=1"};
    settings.insert(settings.end(), environment.begin(), environment.end());
    child = spawn_child(words, settings);
    ASSERT_GT(child.pid, 0);
    pid = child.pid;
    out = line_reader{};
    out.fd = child.out_fd;
    err = child.err_fd;
  }

  // Waits for the exit; false when the probe still runs after timeout_ms.
  bool wait_exit(int timeout_ms) {
    child_result ended;
    if (!wait_child(&child, timeout_ms / 1000.0, &ended))
      return false;
    status = ended.wait_status;
    pid = -1;
    return true;
  }

  std::string stderr_text() { return drain(err); }

  void finish() {
    kill_child(&child);
    pid = -1;
    out.fd = err = -1;
  }
};

bool exited_with(int status, int code) {
  return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

// The probe's window: (60, 60) in the root window, 320 x 480, so this point
// lies inside it.
constexpr int inside_x = 160, inside_y = 200;

class X11Toolkit : public ::testing::Test {
protected:
  test_server server;
  probe_process probe;
  Display *display = nullptr;
  Window window = 0;

  void SetUp() override { start_server({}); }

  void TearDown() override {
    probe.finish();
    if (display != nullptr)
      XCloseDisplay(display);
    server.stop();
  }

  void start_server(const Strings &extra) {
    ASSERT_TRUE(server.start(extra)) << "Xvfb did not start";
    display = XOpenDisplay(server.display.c_str());
    ASSERT_NE(display, nullptr);
  }

  // Starts the probe and waits for its window; returns its first line.
  // environment: NAME=value settings for the probe.
  std::string open_probe(const Strings &environment = {}) {
    probe.start(server.display, {}, environment);
    std::string line;
    EXPECT_TRUE(probe.out.next(&line, 10000)) << probe.stderr_text();
    window = find_window("Meshlark");
    EXPECT_NE(window, 0u);
    return line;
  }

  // Opens the probe and takes the lines of its first frame.
  void open_and_draw(const Strings &environment = {}) {
    open_probe(environment);
    expect_lines({"reshape 320 480", "display"});
  }

  Window find_window(const char *name) {
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children,
               &count);
    for (unsigned int i = 0; i < count && found == 0; ++i) {
      char *window_name = nullptr;
      if (XFetchName(display, children[i], &window_name) &&
          window_name != nullptr) {
        if (std::string(window_name) == name)
          found = children[i];
        XFree(window_name);
      }
    }
    if (children != nullptr)
      XFree(children);
    return found;
  }

  void expect_lines(const Strings &expected) {
    for (const std::string &want : expected) {
      std::string line;
      ASSERT_TRUE(probe.out.next(&line, 5000))
          << "no line where \"" << want << "\" was due";
      EXPECT_EQ(line, want);
    }
  }

  // The lines in any order: an idle call and an event of one pass may
  // print in either order, depending on when the event arrived.
  void expect_lines_in_any_order(Strings expected) {
    Strings got;
    for (size_t i = 0; i < expected.size(); ++i) {
      std::string line;
      if (!probe.out.next(&line, 5000))
        break;
      got.push_back(line);
    }
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
  }

  void expect_quiet(int ms = 300) {
    EXPECT_EQ(probe.out.all_within(ms), Strings{});
  }

  void move_to(int x, int y) {
    XTestFakeMotionEvent(display, -1, x, y, 0);
    XSync(display, False);
  }

  void key(KeySym keysym, KeySym modifier = NoSymbol) {
    KeyCode code = XKeysymToKeycode(display, keysym);
    ASSERT_NE(code, 0) << "no key for keysym " << keysym;
    KeyCode modifier_code =
        modifier == NoSymbol ? 0 : XKeysymToKeycode(display, modifier);
    if (modifier_code != 0)
      XTestFakeKeyEvent(display, modifier_code, True, 0);
    XTestFakeKeyEvent(display, code, True, 0);
    XTestFakeKeyEvent(display, code, False, 0);
    if (modifier_code != 0)
      XTestFakeKeyEvent(display, modifier_code, False, 0);
    XSync(display, False);
  }

  // Gives the key of keysym the one symbol to, and waits until the server
  // has told the clients (the probe too, before any key that follows reaches
  // it); returns the key's code.
  KeyCode remap(KeySym keysym, KeySym to) {
    const KeyCode code = XKeysymToKeycode(display, keysym);
    EXPECT_NE(code, 0) << "no key for keysym " << keysym;
    int per_keycode = 0;
    KeySym *old = XGetKeyboardMapping(display, code, 1, &per_keycode);
    std::vector<KeySym> now(static_cast<size_t>(per_keycode), NoSymbol);
    now[0] = to;
    XFree(old);
    XChangeKeyboardMapping(display, code, per_keycode, now.data(), 1);
    EXPECT_TRUE(wait_for_event(display, 5000, [](const XEvent &event) {
      return event.type == MappingNotify;
    })) << "no notice of the new mapping";
    return code;
  }

  void button(unsigned int number, bool press) {
    XTestFakeButtonEvent(display, number, press ? True : False, 0);
    XSync(display, False);
  }

  // A message of the window manager's protocols, as a desktop sends it.
  void send_protocol(Atom protocol, long time) {
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(protocol);
    event.xclient.data.l[1] = time;
    event.xclient.data.l[2] = static_cast<long>(window);
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
  }

  void send_delete_window() {
    send_protocol(XInternAtom(display, "WM_DELETE_WINDOW", False), CurrentTime);
  }

  // A property of the window as its bytes (format 32 items are longs, as
  // Xlib gives them), and its type's name.
  std::string property(const char *name, int format, std::string *type_name) {
    Atom type = None;
    int got_format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    std::string bytes;
    type_name->clear();
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False),
                           0, 1024, False, AnyPropertyType, &type, &got_format,
                           &items, &after, &data) != Success) {
      return bytes;
    }
    if (type != None) {
      char *text = XGetAtomName(display, type);
      *type_name = text;
      XFree(text);
    }
    if (got_format == format && data != nullptr) {
      const size_t item_size = format == 32 ? sizeof(long) : format / 8;
      bytes.assign(reinterpret_cast<const char *>(data), items * item_size);
    }
    if (data != nullptr)
      XFree(data);
    return bytes;
  }
};

TEST_F(X11Toolkit, WindowIsAsAsked) {
  EXPECT_EQ(open_probe(),
            "open clear 0 0 0 1 identity 1 rgba 1 double 1 depth 1 colour 1");

  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(display, window, &attributes));
  EXPECT_EQ(attributes.map_state, IsViewable);
  EXPECT_EQ(attributes.width, 320);
  EXPECT_EQ(attributes.height, 480);
  int root_x, root_y;
  Window child;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0,
                        &root_x, &root_y, &child);
  EXPECT_EQ(root_x, 60);
  EXPECT_EQ(root_y, 60);
  const long wanted = KeyPressMask | ButtonPressMask | ButtonReleaseMask |
                      PointerMotionMask | ExposureMask | StructureNotifyMask;
  EXPECT_EQ(attributes.all_event_masks & wanted, wanted);

  char *icon_name = nullptr;
  ASSERT_TRUE(XGetIconName(display, window, &icon_name));
  EXPECT_STREQ(icon_name, "Meshlark");
  XFree(icon_name);
  XClassHint class_hint;
  ASSERT_TRUE(XGetClassHint(display, window, &class_hint));
  EXPECT_STREQ(class_hint.res_name, "meshlark");
  EXPECT_STREQ(class_hint.res_class, "Meshlark");
  XFree(class_hint.res_name);
  XFree(class_hint.res_class);

  // A write to a dead connection must not kill the probe silently.
  std::ifstream status("/proc/" + std::to_string(probe.pid) + "/status");
  std::string line;
  unsigned long long ignored = 0;
  while (std::getline(status, line)) {
    if (line.rfind("SigIgn:", 0) == 0)
      ignored = std::stoull(line.substr(7), nullptr, 16);
  }
  EXPECT_TRUE(ignored & (1ull << (SIGPIPE - 1))) << "SIGPIPE is not ignored";
}

// The properties window managers and desktops read, as each reads them.
TEST_F(X11Toolkit, WindowCarriesWhatDesktopsRead) {
  open_probe();
  const std::string utf8 = "UTF8_STRING";
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const struct {
    const char *name;
    std::string type;
    std::string value;
  } texts[] = {
      {"WM_NAME", "STRING", "Meshlark"},
      {"WM_ICON_NAME", "STRING", "Meshlark"},
      {"_NET_WM_NAME", utf8, "Meshlark"},
      {"_NET_WM_ICON_NAME", utf8, "Meshlark"},
      {"WM_CLASS", "STRING", std::string("meshlark\0Meshlark\0", 18)},
      {"WM_CLIENT_MACHINE", "STRING", host},
  };
  for (const auto &t : texts) {
    SCOPED_TRACE(t.name);
    std::string type;
    EXPECT_EQ(property(t.name, 8, &type), t.value);
    EXPECT_EQ(type, t.type);
  }

  std::string type;
  const std::string pid = property("_NET_WM_PID", 32, &type);
  EXPECT_EQ(type, "CARDINAL");
  ASSERT_EQ(pid.size(), sizeof(long));
  EXPECT_EQ(*reinterpret_cast<const long *>(pid.data()), probe.pid);

  XWMHints *wm_hints = XGetWMHints(display, window);
  ASSERT_NE(wm_hints, nullptr);
  EXPECT_EQ(wm_hints->flags & (InputHint | StateHint), InputHint | StateHint);
  EXPECT_TRUE(wm_hints->input);
  EXPECT_EQ(wm_hints->initial_state, NormalState);
  XFree(wm_hints);

  // A window manager that honours them puts the window where it was asked.
  XSizeHints hints;
  long supplied;
  ASSERT_TRUE(XGetWMNormalHints(display, window, &hints, &supplied));
  EXPECT_EQ(hints.flags & (USPosition | USSize), USPosition | USSize);
  EXPECT_EQ(hints.x, 60);
  EXPECT_EQ(hints.y, 60);
  EXPECT_EQ(hints.width, 320);
  EXPECT_EQ(hints.height, 480);

  Atom *protocols = nullptr;
  int count = 0;
  ASSERT_TRUE(XGetWMProtocols(display, window, &protocols, &count));
  for (const char *name : {"WM_DELETE_WINDOW", "_NET_WM_PING"}) {
    Atom protocol = XInternAtom(display, name, False);
    EXPECT_NE(std::find(protocols, protocols + count, protocol),
              protocols + count)
        << name;
  }
  XFree(protocols);
}

TEST_F(X11Toolkit, APingIsAnsweredOnTheRootWindow) {
  open_and_draw();
  Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
  for (long stamp : {1234L, 98765L}) {
    send_protocol(ping, stamp);
    bool answered = wait_for_event(display, 5000, [&](const XEvent &event) {
      return event.type == ClientMessage && event.xclient.window == root &&
             event.xclient.message_type ==
                 XInternAtom(display, "WM_PROTOCOLS", False) &&
             static_cast<Atom>(event.xclient.data.l[0]) == ping &&
             event.xclient.data.l[1] == stamp &&
             static_cast<Window>(event.xclient.data.l[2]) == window;
    });
    EXPECT_TRUE(answered) << "no answer to the ping of time " << stamp;
  }
  expect_quiet(200);  // and a ping draws nothing
}

// How often the probe's main thread has gone to sleep so far.
long sleeps_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/task/" +
                       std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
      return std::stol(line.substr(24));
  }
  return -1;
}

// A still window sleeps until an event comes, also while a button is held,
// and each kind of event wakes it: a held button's motion brings the idle
// function's pointer reading. The bound leaves a wide margin: a sleeping loop
// wakes a few times at most, a turning one hundreds of times in the same half
// second.
TEST_F(X11Toolkit, AStillWindowSleepsAndEveryEventWakesIt) {
  open_and_draw();
  move_to(inside_x, inside_y);
  expect_quiet();
  auto sleeps_in_half_a_second = [&] {
    const long before = sleeps_of(probe.pid);
    pause_ms(500);
    return sleeps_of(probe.pid) - before;
  };
  EXPECT_LE(sleeps_in_half_a_second(), 10) << "a still window keeps waking";

  XClearArea(display, window, 0, 0, 10, 10, True);
  XSync(display, False);
  expect_lines({"reshape 320 480", "display"});
  expect_quiet();
  key(XK_Up);
  expect_lines({"key up", "display"});
  expect_quiet();
  XResizeWindow(display, window, 300, 400);
  XSync(display, False);
  // The configure, perhaps the handler again for its exposure, one frame.
  Strings lines = probe.out.all_within(500);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "display"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "reshape 300 400") + 1,
            static_cast<long>(lines.size()));

  button(1, true);
  expect_lines({"down 1 100 140", "display"});
  EXPECT_LE(sleeps_in_half_a_second(), 10)
      << "a held button that does not move keeps waking";
  move_to(inside_x + 7, inside_y);
  expect_lines_in_any_order({"motion 1 107 140", "pointer 107 140"});
  move_to(inside_x, inside_y);
  expect_lines_in_any_order({"motion 1 100 140", "pointer 100 140"});
  button(1, false);
  expect_lines({"up 1 100 140", "display"});
  expect_quiet();
  EXPECT_LE(sleeps_in_half_a_second(), 10)
      << "the loop keeps turning after the release";

  send_delete_window();
  ASSERT_TRUE(probe.wait_exit(5000));
  EXPECT_TRUE(exited_with(probe.status, 0)) << "status " << probe.status;
}

TEST_F(X11Toolkit, StartGivesOneReshapeAndOneRedraw) {
  open_and_draw();
  expect_quiet();
}

TEST_F(X11Toolkit, QueuedExposuresGiveOneHandlerCallAndOneRedraw) {
  open_and_draw();
  for (int round = 0; round < 3; ++round) {
    // The probe is stopped meanwhile, so that all of them wait in its queue.
    kill(probe.pid, SIGSTOP);
    for (int i = 0; i < 5; ++i)
      XClearArea(display, window, 10 * i, 10 * i, 50, 50, True);
    XSync(display, False);
    kill(probe.pid, SIGCONT);
    expect_lines({"reshape 320 480", "display"});
    expect_quiet(200);
  }
}

TEST_F(X11Toolkit, ResizeGivesTheNewSizeAndOneRedraw) {
  open_and_draw();
  XResizeWindow(display, window, 400, 300);
  XSync(display, False);
  // The configure and the exposure that follows it each call the handler,
  // in one pass or two; only one frame is drawn.
  Strings lines = probe.out.all_within(500);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "reshape 400 300");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "display"), 1);
  for (const std::string &line : lines) {
    if (line != "display") {
      EXPECT_EQ(line, "reshape 400 300");
    }
  }
}

TEST_F(X11Toolkit, KeysRunTheirBindingsAndRedraw) {
  open_and_draw();
  move_to(inside_x, inside_y);  // the keyboard focus follows the pointer
  const struct {
    KeySym keysym;
    KeySym modifier;
    Strings lines;
  } cases[] = {
      {XK_Left, NoSymbol, {"key left 1", "key left 2", "display"}},
      {XK_Left, XK_Shift_L, {"key left 1", "key left 2", "display"}},
      {XK_Left, XK_Control_L, {"key left 1", "key left 2", "display"}},
      {XK_Right, XK_Shift_L, {"key right", "display"}},
      {XK_Up, NoSymbol, {"key up", "display"}},
      {XK_Down, XK_Control_L, {"key down", "display"}},
      {XK_KP_Left, NoSymbol, {"key left 1", "key left 2", "display"}},
      {XK_Return, NoSymbol, {"key return", "display"}},
      {XK_space, NoSymbol, {"key space", "display"}},
      {XK_5, NoSymbol, {"key 5", "display"}},
      {XK_b, NoSymbol, {"key b", "display"}},
      {XK_b, XK_Shift_L, {"key B", "display"}},
      {XK_b, XK_Control_L, {"key b", "display"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(
        XKeysymToString(c.keysym) + std::string(" with ") +
        (c.modifier == NoSymbol ? "nothing" : XKeysymToString(c.modifier)));
    key(c.keysym, c.modifier);
    expect_lines(c.lines);
  }
  expect_quiet(100);
}

TEST_F(X11Toolkit, KeysWithoutABindingDoNothing) {
  open_and_draw();
  move_to(inside_x, inside_y);
  key(XK_a);
  key(XK_a, XK_Shift_L);
  key(XK_F1);
  key(XK_Shift_L);
  key(XK_Tab);
  expect_quiet();
}

TEST_F(X11Toolkit, AKeyboardMappingChangeIsFollowed) {
  // During a frame the toolkit knows Escape by the key codes that give it,
  // which it learns again from each change, with the keyboard extension (whose
  // Xlib says nothing of a change before it has translated a key) and
  // without. A key's translation follows a change too: with the extension
  // Xlib follows by itself, without it only the toolkit's refresh does.
  const struct {
    KeySym escape_key, key;
    Strings environment;
  } cases[] = {{XK_d, XK_a, {}}, {XK_e, XK_c, {"XKB_DISABLE=1"}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.environment.empty() ? "with the keyboard extension"
                                       : "without");
    probe.finish();
    open_and_draw(c.environment);
    move_to(inside_x, inside_y);
    const KeyCode escape = remap(c.escape_key, XK_Escape);
    key(XK_l);
    expect_lines({"key l", "display"});
    XTestFakeKeyEvent(display, escape, True, 0);
    XTestFakeKeyEvent(display, escape, False, 0);
    XSync(display, False);
    ASSERT_TRUE(probe.wait_exit(1000)) << "Escape waited for the frame's end";
    EXPECT_TRUE(exited_with(probe.status, 0)) << "status " << probe.status;
    EXPECT_EQ(probe.out.all_within(100), Strings{});

    probe.finish();
    open_and_draw(c.environment);
    key(c.key);  // unbound, but now the probe has read the old mapping
    expect_quiet(100);
    const KeyCode up = remap(c.key, XK_Up);
    XTestFakeKeyEvent(display, up, True, 0);
    XTestFakeKeyEvent(display, up, False, 0);
    XSync(display, False);
    expect_lines({"key up", "display"});
  }
}

TEST_F(X11Toolkit, ButtonsReachTheirBindings) {
  open_and_draw();
  move_to(inside_x, inside_y);
  button(3, true);
  expect_lines({"down 2 100 140", "display"});
  button(3, false);
  expect_lines({"up 2 100 140", "display"});
  button(2, true);
  expect_lines({"down 4 100 140", "display"});
  button(2, false);  // the middle release has no binding
  button(4, true);   // wheel buttons match nothing
  button(4, false);
  button(5, true);
  button(5, false);
  expect_quiet();
  button(1, true);
  expect_lines({"down 1 100 140", "display"});
  button(1, false);
  expect_lines({"up 1 100 140", "display"});
}

TEST_F(X11Toolkit, MotionNeverRedraws) {
  open_and_draw();
  for (int i = 0; i < 10; ++i)
    move_to(inside_x + 5 * i, inside_y + 3 * i);
  expect_quiet();
  // With the right button held its motion bindings run, and still nothing
  // draws.
  button(3, true);
  expect_lines({"down 2 145 167", "display"});
  move_to(inside_x, inside_y);
  move_to(inside_x + 1, inside_y + 1);
  expect_lines({"motion 2 100 140", "motion 2 101 141"});
  expect_quiet(200);
  button(3, false);
  expect_lines({"up 2 101 141", "display"});
}

TEST_F(X11Toolkit, PointerOutsideTheWindowIsReported) {
  open_and_draw();
  move_to(inside_x, inside_y);
  button(1, true);
  expect_lines({"down 1 100 140", "display"});
  move_to(10, 20);
  expect_lines_in_any_order({"motion 1 -50 -40", "pointer -50 -40"});
  move_to(1000, 900);
  expect_lines_in_any_order({"motion 1 940 840", "pointer 940 840"});
  button(1, false);
  expect_lines({"up 1 940 840", "display"});
}

TEST_F(X11Toolkit, EscapeExitsWithStatusZero) {
  open_and_draw();
  move_to(inside_x, inside_y);
  key(XK_Escape);
  ASSERT_TRUE(probe.wait_exit(5000));
  EXPECT_TRUE(exited_with(probe.status, 0)) << "status " << probe.status;
  EXPECT_EQ(probe.out.all_within(100), Strings{});
}

TEST_F(X11Toolkit, CloseFromTheWindowManagerExitsWithStatusZero) {
  open_and_draw();
  send_delete_window();
  ASSERT_TRUE(probe.wait_exit(5000));
  EXPECT_TRUE(exited_with(probe.status, 0)) << "status " << probe.status;
  EXPECT_EQ(probe.out.all_within(100), Strings{});
}

TEST_F(X11Toolkit, LostServerNamesTheDisplayAndEndsWithStatusOne) {
  // Once while asleep, twice during a drag, when the probe writes on every
  // pass.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    if (round > 0) {
      probe.finish();
      start_server({});
    }
    open_and_draw();
    if (round == 0)
      expect_quiet();  // asleep by now
    if (round > 0) {
      move_to(inside_x, inside_y);
      button(1, true);
      expect_lines({"down 1 100 140", "display"});
      move_to(inside_x + 1, inside_y);
      expect_lines_in_any_order({"motion 1 101 140", "pointer 101 140"});
    }
    XCloseDisplay(display);  // or this test would lose its connection too
    display = nullptr;
    server.kill_now();
    ASSERT_TRUE(probe.wait_exit(5000));
    EXPECT_TRUE(exited_with(probe.status, 1)) << "status " << probe.status;
    EXPECT_EQ(probe.stderr_text(),
              "Lost the connection to the X display!\n"
              "meshlark: lost the connection to display \"" +
                  server.display + "\"\n");
  }
}

TEST_F(X11Toolkit, AWindowDestroyedByAnotherClientEndsWithOneLineAndStatusOne) {
  // Right after a frame, when its swap may still be on its way and fail
  // first; once the window has been still for a while, when only the
  // destruction's own event tells; and during a drag, when the probe asks for
  // the pointer on every pass.
  enum { after_frame, still, dragging };
  for (int when : {after_frame, still, dragging}) {
    SCOPED_TRACE(when == after_frame ? "after a frame"
                 : when == still     ? "still"
                                     : "dragging");
    probe.finish();
    open_and_draw();
    if (when == still)
      expect_quiet();
    if (when == dragging) {
      move_to(inside_x, inside_y);
      button(1, true);
      expect_lines({"down 1 100 140", "display"});
    }
    XDestroyWindow(display, window);
    XSync(display, False);
    ASSERT_TRUE(probe.wait_exit(5000))
        << "the probe runs on without its window";
    EXPECT_TRUE(exited_with(probe.status, 1)) << "status " << probe.status;
    EXPECT_EQ(probe.stderr_text(),
              "meshlark: the window was destroyed by another program\n");
    if (when == dragging)
      button(1, false);
  }
}

// Failures of opening: each writes its line, and the probe ends with status 1
// as a program does when auxInitWindow returns 0.
class X11ToolkitFailure : public X11Toolkit {
protected:
  void SetUp() override {}

  void expect_failure(const std::string &display_name, const Strings &args,
                      const std::string &line) {
    probe.start(display_name, args);
    ASSERT_TRUE(probe.wait_exit(10000));
    EXPECT_TRUE(exited_with(probe.status, 1)) << "status " << probe.status;
    EXPECT_EQ(probe.stderr_text(), line);
    EXPECT_EQ(probe.out.all_within(100), Strings{});
  }
};

TEST_F(X11ToolkitFailure, NoServer) {
  // A display number with neither a socket nor a lock file has no server.
  int number = 4000 + getpid() % 2000;
  while (access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) ==
             0 ||
         access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK) ==
             0) {
    ++number;
  }
  const std::string name = ":" + std::to_string(number);
  expect_failure(name, {},
                 "Can't connect to display!\nmeshlark: cannot open display \"" +
                     name + "\"\n");
}

TEST_F(X11ToolkitFailure, NoDisplayNamed) {
  expect_failure("", {},
                 "Can't connect to display!\nmeshlark: DISPLAY is not set\n");
}

TEST_F(X11ToolkitFailure, ServerWithoutGlx) {
  start_server({"-extension", "GLX"});
  expect_failure(server.display, {},
                 "No glx extension!\nmeshlark: display \"" + server.display +
                     "\" has no GLX extension\n");
}

}  // namespace
