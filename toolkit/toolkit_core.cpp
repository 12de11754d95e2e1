// SPDX-License-Identifier: MIT
// The aux operations over the platform seam: stored size, bindings, one loop
// pass and the redraw rule.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "toolkit/toolkit_core.h"

#include "model/obj_reader/escape.h"

toolkit_state toolkit;

void auxInitDisplayMode(int mode) { toolkit.request.mode = mode; }

void auxInitPosition(int x, int y, int width, int height) {
  toolkit.request.x = x;
  toolkit.request.y = y;
  toolkit.request.width = width;
  toolkit.request.height = height;
  toolkit.width = width;
  toolkit.height = height;
}

// The line written for each way opening the window can fail.
static const char *open_failure_line(open_result result) {
  switch (result) {
  case OPEN_NO_DISPLAY: return "Can't connect to display!\n";
  case OPEN_NO_GLX: return "No glx extension!\n";
  case OPEN_NO_VISUAL: return "Window type not found!\n";
  case OPEN_NO_CONTEXT: return "Can't create a context!\n";
  case OPEN_NOT_CURRENT: return "Can't make the context current!\n";
  case OPEN_OK: break;
  }
  return nullptr;
}

// The display's name in double quotes, escaped as the programs' messages
// escape names, so that its line stays one line whatever DISPLAY holds.
static std::string quoted_display(const char *name) {
  return "\"" + escaped(name, std::strlen(name)) + "\"";
}

// The line after a failure's own that says which display it was about.
static void name_the_display(open_result result) {
  const char *name = platform_display_name();
  if (result == OPEN_NO_DISPLAY && name == nullptr) {
    std::fputs("meshlark: DISPLAY is not set\n", stderr);
  } else if (result == OPEN_NO_DISPLAY) {
    std::fprintf(stderr, "meshlark: cannot open display %s\n",
                 quoted_display(name).c_str());
  } else if (result == OPEN_NO_GLX) {
    std::fprintf(stderr, "meshlark: display %s has no GLX extension\n",
                 quoted_display(name != nullptr ? name : "").c_str());
  }
}

// The window system tells only which step failed. When the process has run
// out of file descriptors (the GL library could not load its driver, say),
// the system's reason follows the step's line.
static void name_the_system_reason(open_result result) {
  const int probe = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  if (probe >= 0) {
    close(probe);
    return;
  }
  const int error = errno;
  if (error != EMFILE && error != ENFILE)
    return;
  const char *what = result == OPEN_NO_DISPLAY ? "cannot connect to the display"
                     : result == OPEN_NOT_CURRENT
                         ? "cannot make the context current"
                         : "cannot load the GL driver";
  std::fprintf(stderr, "meshlark: %s: %s\n", what, std::strerror(error));
}

int auxInitWindow(const char *title) {
  toolkit.request.title = title;
  open_result result = platform_open_window(&toolkit.request);
  if (result != OPEN_OK) {
    std::fputs(open_failure_line(result), stderr);
    name_the_display(result);
    name_the_system_reason(result);
    return 0;
  }
  toolkit.reshape = platform_default_reshape;
  // Escape quits ahead of every binding the program adds later.
  toolkit.keys.insert(toolkit.keys.begin(), key_binding{AUX_ESCAPE, auxQuit});
  return 1;
}

void auxReshapeFunc(AUXRESHAPEPROC handler) { toolkit.reshape = handler; }

void auxKeyFunc(int key, AUXKEYPROC handler) {
  toolkit.keys.push_back(key_binding{key, handler});
}

void auxMouseFunc(int button, int mode, AUXMOUSEPROC handler) {
  toolkit.mice.push_back(mouse_binding{button, mode, handler});
}

void auxIdleFunc(AUXIDLEPROC handler) { toolkit.idle = handler; }

void auxOutputFunc(AUXOUTPUTPROC handler) { toolkit.output = handler; }

void auxSwapBuffers(void) { platform_swap(); }

void auxQuit(void) { std::exit(0); }

void toolkit_connection_lost(void) {
  const char *name = platform_display_name();
  std::fputs("Lost the connection to the X display!\n", stderr);
  std::fprintf(stderr, "meshlark: lost the connection to display %s\n",
               quoted_display(name != nullptr ? name : "").c_str());
  std::exit(1);
}

// Nothing can be drawn or read any more; waiting on would leave a process
// without a window running for ever.
void toolkit_window_destroyed(void) {
  std::fputs("meshlark: the window was destroyed by another program\n", stderr);
  std::exit(1);
}

void auxGetMouseLoc(int *x, int *y) { platform_query_pointer(x, y); }

// Runs every binding of a key code; true when at least one ran.
static bool run_key_bindings(int key) {
  bool ran = false;
  for (const key_binding &binding : toolkit.keys) {
    if (binding.key == key) {
      binding.handler();
      ran = true;
    }
  }
  return ran;
}

// Runs the bindings of one mode whose button is among buttons (toolkit
// buttons or-ed together), each with its own button in the record; true when
// at least one ran.
static bool run_mouse_bindings(int buttons, int mode, int x, int y) {
  bool ran = false;
  for (const mouse_binding &binding : toolkit.mice) {
    if (binding.mode == mode && (binding.button & buttons) != 0) {
      AUX_EVENTREC record = {mode, {x, y, 0, binding.button}};
      binding.handler(&record);
      ran = true;
    }
  }
  return ran;
}

bool toolkit_dispatch(const platform_event *event) {
  bool redraw = false;
  switch (event->kind) {
  case EVENT_CONFIGURE:
    toolkit.width = event->width;
    toolkit.height = event->height;
    if (toolkit.reshape != nullptr) {
      toolkit.reshape(toolkit.width, toolkit.height);
      redraw = true;
    }
    break;
  case EVENT_EXPOSE: {
    platform_event next;
    while (platform_peek_event(&next) && next.kind == EVENT_EXPOSE) {
      platform_next_event(&next);
    }
    if (toolkit.reshape != nullptr)
      toolkit.reshape(toolkit.width, toolkit.height);
    // A configure has drawn already; its exposure needs no second frame.
    redraw = !toolkit.after_configure;
    break;
  }
  case EVENT_KEY:
    redraw = event->key >= 0 && run_key_bindings(event->key);
    break;
  case EVENT_BUTTON_DOWN:
    redraw =
        run_mouse_bindings(event->button, AUX_MOUSEDOWN, event->x, event->y);
    break;
  case EVENT_BUTTON_UP:
    redraw = run_mouse_bindings(event->button, AUX_MOUSEUP, event->x, event->y);
    break;
  case EVENT_MOTION:
    run_mouse_bindings(event->buttons, AUX_MOUSELOC, event->x, event->y);
    break;
  case EVENT_CLOSE: auxQuit(); break;
  case EVENT_DESTROYED: toolkit_window_destroyed(); break;
  case EVENT_MAP:
    // A window mapped again has lost its picture, so it counts below and
    // the exposure that follows draws even after a configure.
  case EVENT_KEYMAP: break;
  default:
    // Ignored events leave the exposure rule as it was.
    return false;
  }
  toolkit.after_configure = event->kind == EVENT_CONFIGURE;
  return redraw;
}

void toolkit_pass(AUXMAINPROC display) {
  if (toolkit.idle != nullptr)
    toolkit.idle();
  bool handled = false;
  bool redraw = false;
  platform_event event;
  while (platform_next_event(&event)) {
    handled = true;
    if (toolkit_dispatch(&event))
      redraw = true;
  }
  if (redraw)
    display();
  const int output_fd = toolkit.output != nullptr ? toolkit.output() : -1;
  // Nothing the idle function reads can change before the next event: a
  // drag's pointer moves each bring a motion event, so the loop sleeps
  // until one comes, or until waiting output can go on.
  if (!handled)
    platform_wait(output_fd);
}

void auxMainLoop(AUXMAINPROC display) {
  for (;;)
    toolkit_pass(display);
}

void auxCheckQuit(void) {
  platform_event event;
  if (platform_take_quit_event(&event))
    toolkit_dispatch(&event);
}

bool list_has_name(const char *list, const char *name) {
  const size_t length = std::strlen(name);
  for (const char *at = list; at != nullptr && *at != '\0';) {
    at += std::strspn(at, " ");
    const size_t word = std::strcspn(at, " ");
    if (word == length && std::strncmp(at, name, length) == 0)
      return true;
    at += word;
  }
  return false;
}
