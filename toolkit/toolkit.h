// SPDX-License-Identifier: MIT
// Meshlark's windowing toolkit: one GL window over X, its main loop and its
// input bindings, in the aux style (plain callbacks that receive no context).
#pragma once

// Display mode bits for auxInitDisplayMode.
enum {
  AUX_RGBA = 0,
  AUX_INDEX = 1,
  AUX_DOUBLE = 2,
  AUX_DEPTH = 32,
};

// Mouse modes (AUX_EVENTREC::event and auxMouseFunc's mode).
enum {
  AUX_MOUSEDOWN = 16,
  AUX_MOUSEUP = 32,
  AUX_MOUSELOC = 64,
};

// Mouse buttons (AUX_EVENTREC::data[AUX_MOUSESTATUS] and auxMouseFunc's
// button).
enum {
  AUX_LEFTBUTTON = 1,
  AUX_RIGHTBUTTON = 2,
  AUX_MIDDLEBUTTON = 4,
};

// Indices into AUX_EVENTREC::data.
enum {
  AUX_MOUSEX = 0,
  AUX_MOUSEY = 1,
  AUX_MOUSESTATUS = 3,
};

// Key codes. Digits and letters are their character codes ('0'..'9',
// 'A'..'Z' when the keyboard gives the uppercase letter, 'a'..'z' otherwise).
enum {
  AUX_RETURN = 13,
  AUX_ESCAPE = 27,
  AUX_SPACE = 32,
  AUX_LEFT = 37,
  AUX_UP = 38,
  AUX_RIGHT = 39,
  AUX_DOWN = 40,
  AUX_0 = '0',
  AUX_9 = '9',
  AUX_A = 'A',
  AUX_Z = 'Z',
  AUX_a = 'a',
  AUX_z = 'z',
};

// The record handed to mouse handlers, valid only during the call.
// data[0], data[1]: pointer x and y in window pixels from the top-left;
// data[3]: the button (1 left, 2 right, 4 middle); data[2] is not filled.
typedef struct _AUX_EVENTREC {
  int event;
  int data[4];
} AUX_EVENTREC;

typedef void (*AUXKEYPROC)(void);
typedef void (*AUXMOUSEPROC)(AUX_EVENTREC *);
typedef void (*AUXRESHAPEPROC)(int width, int height);
typedef void (*AUXIDLEPROC)(void);
typedef void (*AUXMAINPROC)(void);
typedef int (*AUXOUTPUTPROC)(void);

// Records the display mode (bits above) for the next auxInitWindow.
void auxInitDisplayMode(int mode);

// Records position and size for the next auxInitWindow; the size is also the
// first stored window size.
void auxInitPosition(int x, int y, int width, int height);

// Opens the window titled title with a current GL context, binds Escape to
// auxQuit ahead of every other key binding. Returns 1 on success; on failure
// writes a line on standard error naming the step that failed (and, when the
// display cannot be opened or lacks GLX, one naming the display, and when no
// file descriptor is left, one with what failed and the system's reason) and
// returns 0. From then on a lost connection to the display ends the process
// with status 1 and two lines on standard error, the second naming the display.
int auxInitWindow(const char *title);

// The handler becomes both the reshape and the expose handler.
void auxReshapeFunc(AUXRESHAPEPROC handler);

// Binds a handler (not null) to a key code; every binding of a code runs, in
// registration order, and a key press that ran one asks for a redraw.
void auxKeyFunc(int key, AUXKEYPROC handler);

// Binds a handler (not null) to a button (1, 2, 4) and a mode (16 press,
// 32 release, 64 motion while the button is held). A press or release that
// ran a binding asks for a redraw; motion never does.
void auxMouseFunc(int button, int mode, AUXMOUSEPROC handler);

// The handler runs once at the start of every pass of the main loop. The
// loop sleeps until the next event, also while a mouse button is held (every
// pointer move then brings a motion event), so the handler must have
// something to do only after an event.
void auxIdleFunc(AUXIDLEPROC handler);

// The handler runs at the end of every pass of the main loop: it writes what
// output it has waiting without blocking, and returns a descriptor that still
// has output waiting for it, or -1. While it returns one, the loop's sleep
// also ends when that descriptor can be written.
void auxOutputFunc(AUXOUTPUTPROC handler);

// Runs the main loop with display as the display function; never returns.
// Each pass calls the idle function, handles every queued event, then calls
// display once if one of them asked for a redraw; a pass that found no event
// sleeps until one comes. Closing the window from the window manager ends the
// process with status 0, as auxQuit does; a window destroyed by another
// client ends it with one line on standard error and status 1.
void auxMainLoop(AUXMAINPROC display);

// For a long frame, called now and then while it is drawn: looks among the
// events that have arrived, without waiting and without a round trip to the
// server, for an Escape key press, a close from the window manager or the
// window's destruction, and when one is there handles it at once as the loop
// would, which ends the process. Every other event stays queued, in order.
void auxCheckQuit(void);

// Shows the back buffer.
void auxSwapBuffers(void);

// Ends the process with status 0 at once.
void auxQuit(void);

// Stores the pointer's current position in window pixels from the top-left,
// asking the server each time; positions outside the window are reported too.
void auxGetMouseLoc(int *x, int *y);
