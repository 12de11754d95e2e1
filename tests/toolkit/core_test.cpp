// SPDX-License-Identifier: MIT
// The toolkit's loop logic over the scripted platform: opening, bindings,
// one pass at a time and the redraw rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "toolkit/platform_fake.h"
#include "toolkit/toolkit_core.h"

namespace {

// What the handlers saw, in order, one entry per call.
std::vector<std::string> calls;

// The list is shared by all handlers; SetUp and pass() empty it.
void note(const std::string &call) { calls.push_back(call); }

void on_reshape(int w, int h) {
  note("reshape " + std::to_string(w) + " " + std::to_string(h));
}
void on_display() { note("display"); }
void on_idle() { note("idle"); }
void on_key_first() { note("key first"); }
void on_key_second() { note("key second"); }
void on_key_other() { note("key other"); }

// The entry reads mode, x, y, button: a right press at 12, -3 is noted as "mouse 16 12 -3 2".
void on_mouse(AUX_EVENTREC *ev) {
  note("mouse " + std::to_string(ev->event) + " " +
       std::to_string(ev->data[AUX_MOUSEX]) + " " +
       std::to_string(ev->data[AUX_MOUSEY]) + " " +
       std::to_string(ev->data[AUX_MOUSESTATUS]));
}

// The fields go kind, width, height, x, y, key code, changed button, held buttons. The helpers
// below leave at 0 what their kind does not use.
platform_event configure(int w, int h) {
  return platform_event{EVENT_CONFIGURE, w, h, 0, 0, 0, 0, 0};
}
platform_event expose() {
  return platform_event{EVENT_EXPOSE, 0, 0, 0, 0, 0, 0, 0};
}
platform_event map_again() {
  return platform_event{EVENT_MAP, 0, 0, 0, 0, 0, 0, 0};
}
platform_event other() {
  return platform_event{EVENT_OTHER, 0, 0, 0, 0, 0, 0, 0};
}
platform_event keymap() {
  return platform_event{EVENT_KEYMAP, 0, 0, 0, 0, 0, 0, 0};
}
platform_event key(int code) {
  return platform_event{EVENT_KEY, 0, 0, 0, 0, code, 0, 0};
}
platform_event down(int button, int x, int y) {
  return platform_event{EVENT_BUTTON_DOWN, 0, 0, x, y, 0, button, 0};
}
platform_event up(int button, int x, int y) {
  return platform_event{EVENT_BUTTON_UP, 0, 0, x, y, 0, button, 0};
}
// Held buttons are a mask in the last field; the field for a changed button stays 0, since a move
// changes none.
platform_event motion(int x, int y, int buttons) {
  return platform_event{EVENT_MOTION, 0, 0, x, y, 0, 0, buttons};
}

class ToolkitCore : public ::testing::Test {
protected:
  // The toolkit and the fake platform are globals, so both start afresh for each test. No window
  // is opened here: tests that need the Escape binding or the default reshape handler call
  // auxInitWindow themselves.
  void SetUp() override {
    toolkit = toolkit_state{};
    fake = fake_platform{};
    calls.clear();
    auxInitDisplayMode(AUX_DOUBLE | AUX_DEPTH);
    // 320 x 480 is the size an exposure reports until a configure event stores another.
    auxInitPosition(60, 60, 320, 480);
  }

  // Queues the events, runs one pass and returns what it called.
  std::vector<std::string> pass(std::vector<platform_event> events) {
    // Clearing first makes the result hold this pass only. The toolkit's state and fake.waits are
    // left alone and carry over from pass to pass.
    calls.clear();
    fake.queue.assign(events.begin(), events.end());
    toolkit_pass(on_display);
    return calls;
  }

  // Counts the display calls of one pass per pass.
  std::vector<int>
  redraws(const std::vector<std::vector<platform_event>> &passes) {
    // The passes run one after another on the same toolkit state, so an earlier pass can change
    // what a later one draws: a configure and then its exposure give 1, 0.
    std::vector<int> counts;
    for (const auto &events : passes) {
      std::vector<std::string> seen = pass(events);
      counts.push_back(
          static_cast<int>(std::count(seen.begin(), seen.end(), "display")));
    }
    return counts;
  }
};

using Strings = std::vector<std::string>;

TEST_F(ToolkitCore, OpeningPassesTheRequestAndBindsEscapeFirst) {
  auxKeyFunc(AUX_ESCAPE,
             on_key_first);  // bound before the window: still after Escape
  ASSERT_EQ(auxInitWindow("Meshlark"), 1);
  EXPECT_EQ(fake.opens, 1);
  // 34 is AUX_DOUBLE | AUX_DEPTH, the mode set in SetUp.
  EXPECT_EQ(fake.opened.mode, 34);
  EXPECT_EQ(fake.opened.x, 60);
  EXPECT_EQ(fake.opened.y, 60);
  EXPECT_EQ(fake.opened.width, 320);
  EXPECT_EQ(fake.opened.height, 480);
  ASSERT_FALSE(toolkit.keys.empty());
  // The program's own Escape binding came earlier, yet the quit binding must be at the front, or
  // that handler would run before the program ends.
  EXPECT_EQ(toolkit.keys.front().key, AUX_ESCAPE);
  EXPECT_EQ(toolkit.keys.front().handler, auxQuit);
  // The default handler stands until the program gives its own.
  pass({configure(300, 200)});
  // Opening the window is what installs this default; without it a configure event calls nothing,
  // as ConfigureWithoutAReshapeHandlerStoresTheSizeOnly shows.
  EXPECT_EQ(fake.default_reshapes,
            (std::vector<std::pair<int, int>>{{300, 200}}));
}

TEST_F(ToolkitCore, EscapeQuitsWithStatusZeroBeforeLaterBindings) {
  ASSERT_EQ(auxInitWindow("Meshlark"), 1);
  auxKeyFunc(AUX_ESCAPE, [] { fputs("later binding ran", stderr); });
  // The exit happens in a child process, so the test itself goes on. The pattern wants an empty
  // stderr, which the later binding would spoil if it ran.
  EXPECT_EXIT(pass({key(AUX_ESCAPE)}), ::testing::ExitedWithCode(0), "^$");
}

TEST_F(ToolkitCore, CloseFromTheWindowManagerQuitsWithStatusZero) {
  ASSERT_EQ(auxInitWindow("Meshlark"), 1);
  EXPECT_EXIT(pass({platform_event{EVENT_CLOSE, 0, 0, 0, 0, 0, 0, 0}}),
              ::testing::ExitedWithCode(0), "^$");
}

TEST_F(ToolkitCore, EachFailedStepWritesItsLinesAndReturnsZero) {
  // The step's own line stays as it is; a failure that concerns the display
  // names it on a line of its own.
  const struct {
    open_result result;
    // Null stands for an unset DISPLAY. Control characters, quotes, backslashes and bytes beyond
    // ASCII in a name must come out escaped: a newline is printed as a backslash and an n, so the
    // name cannot break the line.
    const char *display;
    const char *lines;
  } cases[] = {
      {OPEN_NO_DISPLAY, ":99",
       "Can't connect to display!\nmeshlark: cannot open display \":99\"\n"},
      {OPEN_NO_DISPLAY, nullptr,
       "Can't connect to display!\nmeshlark: DISPLAY is not set\n"},
      {OPEN_NO_DISPLAY, "host:7\n\x1b[2J\"\\",
       "Can't connect to display!\n"
       "meshlark: cannot open display \"host:7\\n\\x1b[2J\"\\\\\"\n"},
      {OPEN_NO_DISPLAY, "host\xe2\x80\x8b:7",
       "Can't connect to display!\n"
       "meshlark: cannot open display \"host\\xe2\\x80\\x8b:7\"\n"},
      {OPEN_NO_GLX, ":5.0",
       "No glx extension!\nmeshlark: display \":5.0\" has no GLX extension\n"},
      {OPEN_NO_VISUAL, ":99", "Window type not found!\n"},
      {OPEN_NO_CONTEXT, ":99", "Can't create a context!\n"},
      {OPEN_NOT_CURRENT, ":99", "Can't make the context current!\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.lines);
    // SetUp runs once for the whole table, so each case clears the state itself; otherwise the
    // check for empty keys could see an earlier case's bindings.
    toolkit = toolkit_state{};
    fake.open_result_to_give = c.result;
    fake.display_name = c.display;
    ::testing::internal::CaptureStderr();
    // Only this call may stand between the start and the end of the capture, as the text is
    // compared in full.
    int opened = auxInitWindow("Meshlark");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.lines);
    EXPECT_EQ(opened, 0);
    // The Escape binding belongs to a successful open; a failed one leaves no bindings behind.
    EXPECT_TRUE(toolkit.keys.empty());
  }
}

TEST_F(ToolkitCore, ALostConnectionNamesTheDisplayAndEndsWithStatusOne) {
  fake.display_name = ":42";
  // This works without an opened window: the name comes from the platform, not from a finished
  // open.
  EXPECT_EXIT(toolkit_connection_lost(), ::testing::ExitedWithCode(1),
              "^Lost the connection to the X display!\n"
              "meshlark: lost the connection to display \":42\"\n$");
}

TEST_F(ToolkitCore,
       AWindowDestroyedByAnotherProgramEndsWithOneLineAndStatusOne) {
  ASSERT_EQ(auxInitWindow("Meshlark"), 1);
  auxReshapeFunc(on_reshape);
  // The exposure waits behind the destroy event; the program must end before the pass gets to it.
  EXPECT_EXIT(
      pass({platform_event{EVENT_DESTROYED, 0, 0, 0, 0, 0, 0, 0}, expose()}),
      ::testing::ExitedWithCode(1),
      "^meshlark: the window was destroyed by another program\n$");
}

TEST_F(ToolkitCore, APassRunsIdleThenEventsThenDisplayOnce) {
  auxReshapeFunc(on_reshape);
  auxIdleFunc(on_idle);
  auxKeyFunc(AUX_LEFT, on_key_first);
  // Key presses are not merged as exposures are: two presses give two calls, but the whole pass
  // still draws once.
  EXPECT_EQ(pass({configure(400, 300), key(AUX_LEFT), key(AUX_LEFT)}),
            (Strings{"idle", "reshape 400 300", "key first", "key first",
                     "display"}));
  EXPECT_TRUE(fake.waits.empty());
}

// A wait with no output descriptor to watch.
constexpr int no_output = -1;

TEST_F(ToolkitCore, APassWithoutEventsOnlyIdlesAndSleepsUntilTheNextEvent) {
  auxReshapeFunc(on_reshape);
  auxIdleFunc(on_idle);
  // Idle runs even when the queue is empty, but it is no reason to draw: no display call follows
  // it.
  EXPECT_EQ(pass({}), (Strings{"idle"}));
  EXPECT_EQ(fake.waits, (std::vector<int>{no_output}));
  // Without an idle function the pass still waits, and draws nothing.
  auxIdleFunc(nullptr);
  EXPECT_EQ(pass({}), Strings{});
  // The fake adds each wait to the list, so the second entry belongs to the second pass.
  EXPECT_EQ(fake.waits, (std::vector<int>{no_output, no_output}));
}

// Every pointer move while a button is held brings a motion event, so a held
// button is no reason to keep the loop turning: an empty pass sleeps until
// the next event whatever the buttons, and a still drag costs nothing.
TEST_F(ToolkitCore,
       APassWithoutEventsSleepsUntilTheNextEventWhileAButtonIsHeld) {
  const struct {
    const char *what;
    // In the third case the middle button is still down when the empty pass runs, though the last
    // event was a release.
    std::vector<platform_event> events;  // one pass of these, then an empty one
  } cases[] = {
      {"left held", {down(AUX_LEFTBUTTON, 1, 1)}},
      {"right held", {down(AUX_RIGHTBUTTON, 1, 1)}},
      {"left and middle, left released",
       {down(AUX_LEFTBUTTON, 1, 1), down(AUX_MIDDLEBUTTON, 1, 1),
        up(AUX_LEFTBUTTON, 1, 1)}},
      {"right pressed, moved and released",
       {down(AUX_RIGHTBUTTON, 1, 1), motion(2, 2, AUX_RIGHTBUTTON),
        up(AUX_RIGHTBUTTON, 2, 2)}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    toolkit = toolkit_state{};
    // Only the toolkit is reset above; the waits of the case before would otherwise still be
    // listed.
    fake.waits.clear();
    auxIdleFunc(on_idle);
    auxMouseFunc(AUX_LEFTBUTTON, AUX_MOUSEDOWN, on_mouse);
    auxMouseFunc(AUX_RIGHTBUTTON, AUX_MOUSEDOWN, on_mouse);
    pass(c.events);
    EXPECT_TRUE(fake.waits.empty())
        << "a pass that handled events waits for nothing";
    // The bound press was drawn in the pass before, so the empty pass owes no display call.
    EXPECT_EQ(pass({}), (Strings{"idle"}));
    EXPECT_EQ(fake.waits, std::vector<int>{no_output});
  }
}

// The output function runs after the display, on every pass; the descriptor
// it returns is watched by the pass's wait, if there is one.
int output_fd_to_give = -1;
// The returned descriptor comes from a global that SetUp does not reset, so a test sets it before
// its first pass.
int on_output() {
  note("output");
  return output_fd_to_give;
}

TEST_F(ToolkitCore, TheOutputFunctionRunsLastAndItsDescriptorIsWaitedFor) {
  auxReshapeFunc(on_reshape);
  auxIdleFunc(on_idle);
  auxOutputFunc(on_output);
  output_fd_to_give = 7;
  // The exposure carries no size of its own; 320 x 480 is the one stored by SetUp.
  EXPECT_EQ(pass({expose()}),
            (Strings{"idle", "reshape 320 480", "display", "output"}));
  EXPECT_TRUE(fake.waits.empty());
  // Output runs although nothing was drawn, and before the wait, since the wait uses the 7 it
  // returns.
  EXPECT_EQ(pass({}), (Strings{"idle", "output"}));
  EXPECT_EQ(fake.waits, std::vector<int>{7});
  output_fd_to_give = -1;
  // The descriptor is asked for anew in each pass: after -1 the wait watches nothing again.
  EXPECT_EQ(pass({}), (Strings{"idle", "output"}));
  EXPECT_EQ(fake.waits, (std::vector<int>{7, no_output}));
}

// During a long frame only an event that ends the program is taken out of
// the queue, and handled as the loop would handle it; the rest stay, in
// order, for the loop.
TEST_F(ToolkitCore, CheckingForQuitDuringAFrameTakesOnlyWhatEndsTheProgram) {
  ASSERT_EQ(auxInitWindow("Meshlark"), 1);
  auxReshapeFunc(on_reshape);
  auxKeyFunc(AUX_LEFT, on_key_first);
  // The key and the exposure have handlers here, so an empty call list shows that the check really
  // left them alone.
  const std::vector<platform_event> others = {key(AUX_LEFT), expose(),
                                              down(AUX_LEFTBUTTON, 1, 1)};
  fake.queue.assign(others.begin(), others.end());
  auxCheckQuit();
  EXPECT_TRUE(calls.empty()) << "nothing handled";
  // The loop below indexes the queue by the size of others, so a shorter queue must stop the test
  // first.
  ASSERT_EQ(fake.queue.size(), others.size());
  for (size_t i = 0; i < others.size(); ++i)
    EXPECT_EQ(fake.queue[i].kind, others[i].kind);

  const struct {
    const char *what;
    platform_event event;
    int status;
  } quits[] = {
      {"Escape", key(AUX_ESCAPE), 0},
      {"close", platform_event{EVENT_CLOSE, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"destroyed", platform_event{EVENT_DESTROYED, 0, 0, 0, 0, 0, 0, 0}, 1},
  };
  for (const auto &q : quits) {
    SCOPED_TRACE(q.what);
    fake.queue.assign(others.begin(), others.end());
    // The event that quits stands last, so the check has to look past three events it must not
    // take.
    fake.queue.push_back(q.event);
    // The child process exits with its own copy of the queue, so each round fills the parent's
    // anew. The empty pattern accepts any stderr text, as a destroyed window writes a line.
    EXPECT_EXIT(auxCheckQuit(), ::testing::ExitedWithCode(q.status), "");
  }
}

TEST_F(ToolkitCore, ExposureGetsTheStoredSize) {
  auxReshapeFunc(on_reshape);
  EXPECT_EQ(pass({expose()}), (Strings{"reshape 320 480", "display"}));
  pass({configure(500, 200)});
  // The map event is needed: an exposure that directly follows a configure counts as that
  // configure's own and would call nothing.
  EXPECT_EQ(pass({map_again(), expose()}),
            (Strings{"reshape 500 200", "display"}));
  EXPECT_EQ(toolkit.width, 500);
  EXPECT_EQ(toolkit.height, 200);
}

TEST_F(ToolkitCore, ARunOfExposuresIsOneHandlerCall) {
  auxReshapeFunc(on_reshape);
  // Four exposures in a row make one reshape call, and one display call at the end of the pass.
  EXPECT_EQ(pass({expose(), expose(), expose(), expose()}),
            (Strings{"reshape 320 480", "display"}));
  // Only exposures directly behind each other merge.
  EXPECT_EQ(pass({expose(), expose(), motion(1, 1, 0), expose()}),
            (Strings{"reshape 320 480", "reshape 320 480", "display"}));
}

// Display calls per pass for scripted passes: the redraw rule as a table.
TEST_F(ToolkitCore, RedrawRule) {
  // A configure event draws and swallows the next exposure, unless an event that counts lies
  // between them. A configure, an unbound key and an exposure in three passes give 1, 0, 1; with
  // an ignored event instead of the key, the exposure draws nothing.
  const struct {
    const char *what;
    std::vector<std::vector<platform_event>> passes;
    // One number for each pass, in order; both lists of a case must have the same length.
    std::vector<int> displays;
  } cases[] = {
      {"first exposure", {{expose()}}, {1}},
      {"configure then its exposure, one pass",
       {{configure(400, 300), expose()}},
       {1}},
      {"configure, exposure in the next pass",
       {{configure(400, 300)}, {expose()}},
       {1, 0}},
      {"exposures in separate passes", {{expose()}, {expose()}}, {1, 1}},
      {"map after a configure counts",
       {{configure(400, 300)}, {map_again()}, {expose()}},
       {1, 0, 1}},
      {"map and exposure after a configure",
       {{configure(400, 300)}, {map_again(), expose()}},
       {1, 1}},
      {"ignored event does not count",
       {{configure(400, 300)}, {other(), expose()}},
       {1, 0}},
      {"unbound key counts, draws nothing",
       {{configure(400, 300)}, {key('a')}, {expose()}},
       {1, 0, 1}},
      {"key without a code", {{key(-1)}}, {0}},
      {"unbound key", {{key('a')}}, {0}},
      {"bound key", {{key(AUX_LEFT)}}, {1}},
      {"keymap change counts, draws nothing",
       {{configure(400, 300)}, {keymap()}, {expose()}},
       {1, 0, 1}},
      {"motion with a binding", {{motion(5, 5, AUX_LEFTBUTTON)}}, {0}},
      {"motion counts",
       {{configure(400, 300)}, {motion(5, 5, 0), expose()}},
       {1, 1}},
      {"bound press and release",
       {{down(AUX_LEFTBUTTON, 1, 1)}, {up(AUX_LEFTBUTTON, 1, 1)}},
       {1, 1}},
      {"middle release has no binding", {{up(AUX_MIDDLEBUTTON, 1, 1)}}, {0}},
      {"another X button matches nothing",
       {{down(0, 1, 1)}, {up(0, 1, 1)}},
       {0, 0}},
      {"many bound events, one redraw",
       {{key(AUX_LEFT), down(AUX_LEFTBUTTON, 1, 1), expose()}},
       {1}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The reset also drops the position and size from SetUp, so they are set again along with all
    // the bindings.
    toolkit = toolkit_state{};
    auxInitPosition(60, 60, 320, 480);
    auxReshapeFunc(on_reshape);
    auxKeyFunc(AUX_LEFT, on_key_first);
    auxMouseFunc(AUX_LEFTBUTTON, AUX_MOUSEDOWN, on_mouse);
    auxMouseFunc(AUX_LEFTBUTTON, AUX_MOUSEUP, on_mouse);
    // This handler does run on motion with the left button held, yet the table expects 0 displays:
    // motion alone never redraws.
    auxMouseFunc(AUX_LEFTBUTTON, AUX_MOUSELOC, on_mouse);
    // The middle button is bound for presses only, which is why its release draws nothing.
    auxMouseFunc(AUX_MIDDLEBUTTON, AUX_MOUSEDOWN, on_mouse);
    EXPECT_EQ(redraws(c.passes), c.displays);
  }
}

TEST_F(ToolkitCore, ConfigureWithoutAReshapeHandlerStoresTheSizeOnly) {
  // No window was opened, so there is not even the default reshape handler, and with no handler
  // called nothing is drawn.
  EXPECT_EQ(pass({configure(640, 200)}), Strings{});
  EXPECT_EQ(toolkit.width, 640);
  EXPECT_EQ(toolkit.height, 200);
  auxReshapeFunc(on_reshape);
  // The size stored while no handler was set reaches the one bound later, through the next
  // exposure.
  EXPECT_EQ(pass({map_again(), expose()}),
            (Strings{"reshape 640 200", "display"}));
}

TEST_F(ToolkitCore, EveryBindingOfAKeyRunsInRegistrationOrder) {
  auxKeyFunc(AUX_UP, on_key_first);
  auxKeyFunc(AUX_DOWN, on_key_other);
  auxKeyFunc(AUX_UP, on_key_second);
  // Binding the same handler twice to a key is not merged: it runs twice, and the other key's
  // binding in between is skipped.
  auxKeyFunc(AUX_UP, on_key_first);
  EXPECT_EQ(pass({key(AUX_UP)}),
            (Strings{"key first", "key second", "key first", "display"}));
  // An unbound key adds no call and does not stop the display that the bound one earned.
  EXPECT_EQ(pass({key(AUX_DOWN), key('A')}), (Strings{"key other", "display"}));
}

TEST_F(ToolkitCore, ButtonBindingsGetTheirModeButtonAndPosition) {
  auxMouseFunc(AUX_RIGHTBUTTON, AUX_MOUSEDOWN, on_mouse);
  auxMouseFunc(AUX_LEFTBUTTON, AUX_MOUSEDOWN, on_mouse);
  auxMouseFunc(AUX_RIGHTBUTTON, AUX_MOUSEUP, on_mouse);
  auxMouseFunc(AUX_RIGHTBUTTON, AUX_MOUSEDOWN, on_mouse);
  // The right press is bound twice and so noted twice, while the left button's binding stays
  // silent. Positions may be negative, outside the window.
  EXPECT_EQ(pass({down(AUX_RIGHTBUTTON, 12, -3)}),
            (Strings{"mouse 16 12 -3 2", "mouse 16 12 -3 2", "display"}));
  EXPECT_EQ(pass({up(AUX_RIGHTBUTTON, 400, 7)}),
            (Strings{"mouse 32 400 7 2", "display"}));
  // The left button has a binding for presses only, so its release neither calls nor draws.
  EXPECT_EQ(pass({up(AUX_LEFTBUTTON, 1, 1)}), Strings{});
}

TEST_F(ToolkitCore,
       MotionReachesTheMotionBindingsOfHeldButtonsAndNeverRedraws) {
  auxMouseFunc(AUX_LEFTBUTTON, AUX_MOUSELOC, on_mouse);
  auxMouseFunc(AUX_MIDDLEBUTTON, AUX_MOUSELOC, on_mouse);
  auxMouseFunc(AUX_RIGHTBUTTON, AUX_MOUSELOC, on_mouse);
  // With no button held, none of the three motion bindings applies.
  EXPECT_EQ(pass({motion(3, 4, 0)}), Strings{});
  // A mask of two buttons makes two calls, each with its own single button, 1 and then 2, and not
  // the mask 3. The middle button is not held and is left out.
  EXPECT_EQ(pass({motion(3, 4, AUX_LEFTBUTTON | AUX_RIGHTBUTTON)}),
            (Strings{"mouse 64 3 4 1", "mouse 64 3 4 2"}));
}

TEST_F(ToolkitCore, PointerAndSwapGoToThePlatformEachTime) {
  fake.pointer_x = -55;
  fake.pointer_y = 700;
  int x = 0, y = 0;
  auxGetMouseLoc(&x, &y);
  auxGetMouseLoc(&x, &y);
  EXPECT_EQ(x, -55);
  EXPECT_EQ(y, 700);
  // Two calls must make two queries: a remembered position would go stale between them.
  EXPECT_EQ(fake.pointer_queries, 2);
  auxSwapBuffers();
  EXPECT_EQ(fake.swaps, 1);
}

// Extension names are whole words of their list: a longer name that starts
// with the one asked for, or holds it, is another extension.
TEST(ListHasName, WholeWordsOnly) {
  // Only spaces separate names, and several in a row are allowed. A name run together with the
  // next one, or cut one letter short, does not match; an empty or null list holds no names.
  const struct {
    const char *list;
    bool has;
  } cases[] = {
      {"EGL_MESA_platform_surfaceless", true},
      {"EGL_KHR_a EGL_MESA_platform_surfaceless EGL_KHR_b", true},
      {"  EGL_MESA_platform_surfaceless  ", true},
      {"EGL_MESA_platform_surfaceless_x", false},
      {"XEGL_MESA_platform_surfaceless", false},
      {"EGL_MESA_platform_surfaceles", false},
      {"EGL_KHR_a EGL_MESA_platform_surfacelessEGL_KHR_b", false},
      {"", false},
      {nullptr, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(list_has_name(c.list, "EGL_MESA_platform_surfaceless"), c.has)
        << (c.list != nullptr ? c.list : "(null)");
}

}  // namespace
