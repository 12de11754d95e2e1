// SPDX-License-Identifier: MIT
// The seam between the toolkit's loop logic and a window system: one window,
// its events in the toolkit's own terms, the pointer and the buffer swap.
// platform_x11.cpp implements it over Xlib and GLX, platform_fake.cpp with
// scripted events for tests. Internal to the toolkit and its tests.
#pragma once

// What platform_open_window achieved; each failure names the step that failed.
enum open_result {
  OPEN_OK = 0,
  OPEN_NO_DISPLAY,   // no connection to the display
  OPEN_NO_GLX,       // the display lacks GLX
  OPEN_NO_VISUAL,    // no visual matches the display mode
  OPEN_NO_CONTEXT,   // no GL context for that visual
  OPEN_NOT_CURRENT,  // the window is mapped but its context did not become
                     // current
};

// The window asked for: display mode bits, position, size and title.
struct window_request {
  int mode;
  int x, y;
  int width, height;
  const char *title;
};

enum event_kind {
  EVENT_OTHER = 0,  // anything the loop ignores
  EVENT_CONFIGURE,  // width, height: the window's new size
  EVENT_EXPOSE,     // part of the window needs drawing again
  EVENT_MAP,        // the window was mapped (again)
  EVENT_KEY,        // key: the toolkit's key code, or -1 for a key without one
  EVENT_BUTTON_DOWN,  // button: 1, 2, 4, or 0 for another button; x, y
  EVENT_BUTTON_UP,    // likewise
  EVENT_MOTION,       // x, y; buttons: the toolkit buttons held, or-ed together
  EVENT_KEYMAP,       // the keyboard mapping changed and has been refreshed
  EVENT_CLOSE,        // the window manager asks the program to close the window
  EVENT_DESTROYED,    // another client destroyed the window
};

// One event, translated by the platform into the toolkit's codes. Only the
// fields its kind names are meaningful; the others are 0.
struct platform_event {
  int kind;
  int width, height;
  int x, y;
  int key;
  int button;
  int buttons;
};

// Opens the window of *request with a current GL context (the clear colour
// black, the identity in the current matrix). The platform keeps the window
// for the rest of the process.
open_result platform_open_window(const window_request *request);

// Takes the next queued event into *event; false, and *event untouched, when
// none is queued. Never waits.
bool platform_next_event(platform_event *event);

// Like platform_next_event, but leaves the event in the queue.
bool platform_peek_event(platform_event *event);

// Takes the first queued event that ends the program when handled (a key
// press that gives Escape, a close from the window manager, the window's
// destruction) into *event, leaving every other event queued; reads what has
// arrived from the window system first, without waiting. False, and *event
// untouched, when there is none.
bool platform_take_quit_event(platform_event *event);

// Waits until an event may have arrived, or until output_fd, when it is not
// negative, can be written without blocking.
void platform_wait(int output_fd);

// Stores the pointer's position relative to the window's top-left corner,
// asking the window system; positions outside the window are reported too.
void platform_query_pointer(int *x, int *y);

// Shows the window's back buffer.
void platform_swap(void);

// The reshape and expose handler in place until the program gives its own.
void platform_default_reshape(int width, int height);

// The display the platform connects to as the user named it, or null when
// no display is named.
const char *platform_display_name(void);

// Called by the platform when the connection to the display is lost, or
// when a request fails because another client destroyed the window: each
// writes why on standard error and ends the process with status 1.
[[noreturn]] void toolkit_connection_lost(void);
[[noreturn]] void toolkit_window_destroyed(void);
