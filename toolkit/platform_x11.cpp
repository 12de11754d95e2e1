// SPDX-License-Identifier: MIT
// The toolkit's window over Xlib and GLX: the only file that sees either.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "toolkit/platform.h"
#include "toolkit/toolkit.h"
#include "toolkit/x11_translate.h"

// The one window and what talking to the server about it needs.
struct x11_state {
  Display *display;
  Window window;
  GLXContext context;
  Window root;
  Atom wm_protocols;
  Atom wm_delete_window;
  Atom net_wm_ping;
  // Key codes whose first key symbol is Escape, for finding an Escape press
  // in the queue without translating every key event there.
  bool escape_keys[256];
};

static x11_state x11;

// Keys that have a code besides the digits and the letters. The keypad's
// arrows (without Num Lock) act as the arrows.
struct key_entry {
  KeySym keysym;
  int code;
};

static const key_entry key_table[] = {
    {XK_Return, AUX_RETURN},  {XK_Escape, AUX_ESCAPE}, {XK_space, AUX_SPACE},
    {XK_Left, AUX_LEFT},      {XK_Up, AUX_UP},         {XK_Right, AUX_RIGHT},
    {XK_Down, AUX_DOWN},      {XK_KP_Left, AUX_LEFT},  {XK_KP_Up, AUX_UP},
    {XK_KP_Right, AUX_RIGHT}, {XK_KP_Down, AUX_DOWN},
};

int key_code_for_keysym(unsigned long keysym) {
  // Digits and Latin letters are their own characters as key symbols.
  if ((keysym >= XK_0 && keysym <= XK_9) ||
      (keysym >= XK_A && keysym <= XK_Z) ||
      (keysym >= XK_a && keysym <= XK_z)) {
    return static_cast<int>(keysym);
  }
  for (const key_entry &entry : key_table) {
    if (entry.keysym == keysym)
      return entry.code;
  }
  return -1;
}

int button_for_x_button(unsigned int x_button) {
  switch (x_button) {
  case Button1: return AUX_LEFTBUTTON;
  case Button2: return AUX_MIDDLEBUTTON;
  case Button3: return AUX_RIGHTBUTTON;
  default: return 0;
  }
}

int buttons_for_x_state(unsigned int state) {
  int buttons = 0;
  if (state & Button1Mask)
    buttons |= AUX_LEFTBUTTON;
  if (state & Button2Mask)
    buttons |= AUX_MIDDLEBUTTON;
  if (state & Button3Mask)
    buttons |= AUX_RIGHTBUTTON;
  return buttons;
}

// A lost connection ends the program with lines of ours instead of Xlib's
// own message; this handler must not return.
static int lost_connection(Display *) { toolkit_connection_lost(); }

// Some GLX failures arrive as X errors, which by default end the program.
// Around such a call they are only noted.
static bool x_error_seen;

static int note_x_error(Display *, XErrorEvent *) {
  x_error_seen = true;
  return 0;
}

// Once the window is open: a request that names the window fails only when
// another client has destroyed it (its DestroyNotify is already queued, but a
// swap or a pointer query sent before it was read fails first). Every other
// error goes to Xlib's handler, which reports it and ends the program.
static XErrorHandler xlib_error_handler;

static int window_error(Display *display, XErrorEvent *error) {
  if (error->resourceid == x11.window)
    toolkit_window_destroyed();
  return xlib_error_handler(display, error);
}

static XErrorHandler begin_error_trap() {
  XSync(x11.display, False);
  x_error_seen = false;
  return XSetErrorHandler(note_x_error);
}

// True when no X error arrived since begin_error_trap.
static bool end_error_trap(XErrorHandler previous) {
  XSync(x11.display, False);
  XSetErrorHandler(previous);
  return !x_error_seen;
}

// Notes which key codes give Escape, from the server's keyboard mapping.
static void find_escape_keys() {
  std::memset(x11.escape_keys, 0, sizeof x11.escape_keys);
  int min_code = 0, max_code = 0, per_code = 0;
  XDisplayKeycodes(x11.display, &min_code, &max_code);
  KeySym *keysyms =
      XGetKeyboardMapping(x11.display, static_cast<KeyCode>(min_code),
                          max_code - min_code + 1, &per_code);
  if (keysyms == nullptr)
    return;
  for (int code = min_code; code <= max_code && code < 256; ++code) {
    if (per_code > 0 && keysyms[(code - min_code) * per_code] == XK_Escape)
      x11.escape_keys[code] = true;
  }
  XFree(keysyms);
}

// Where Xlib uses the keyboard extension, a change of the mapping reaches
// the program as a MappingNotify only once Xlib follows the extension's own
// notices of it, which it does from the first key it translates, or when
// asked: asked here, so that the Escape keys are found again after a change
// that comes before any key.
static void follow_keyboard_changes() {
  int opcode = 0, event = 0, error = 0;
  int major = XkbMajorVersion, minor = XkbMinorVersion;
  if (XkbQueryExtension(x11.display, &opcode, &event, &error, &major, &minor))
    XkbSelectEvents(x11.display, XkbUseCoreKbd, XkbMapNotifyMask,
                    XkbMapNotifyMask);
}

static Bool is_our_map_notify(Display *, XEvent *event, XPointer) {
  return event->type == MapNotify && event->xmap.window == x11.window;
}

// The visual attributes of a display mode: at least one bit of each colour
// (or an index) and of depth where asked; no alpha, accumulation or stencil.
static void visual_attributes(int mode, int *attributes) {
  int n = 0;
  if (mode & AUX_INDEX) {
    attributes[n++] = GLX_BUFFER_SIZE;
    attributes[n++] = 1;
  } else {
    attributes[n++] = GLX_RGBA;
    attributes[n++] = GLX_RED_SIZE;
    attributes[n++] = 1;
    attributes[n++] = GLX_GREEN_SIZE;
    attributes[n++] = 1;
    attributes[n++] = GLX_BLUE_SIZE;
    attributes[n++] = 1;
  }
  if (mode & AUX_DOUBLE)
    attributes[n++] = GLX_DOUBLEBUFFER;
  if (mode & AUX_DEPTH) {
    attributes[n++] = GLX_DEPTH_SIZE;
    attributes[n++] = 1;
  }
  attributes[n] = None;
}

// What window managers and desktops read: the names (also in UTF-8), the
// class (the instance name is the title in lower case, so "meshlark"), the
// machine and the process, input and normal state, the requested place and
// size, and the protocols the loop answers (close and ping).
static void name_window(const window_request *request) {
  char *title = const_cast<char *>(request->title);
  std::string instance = title;
  for (char &c : instance)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  XTextProperty name;
  if (XStringListToTextProperty(&title, 1, &name) == 0)
    name = XTextProperty{};
  XSizeHints size_hints = {};
  size_hints.flags = USPosition | USSize;
  size_hints.x = request->x;
  size_hints.y = request->y;
  size_hints.width = request->width;
  size_hints.height = request->height;
  XWMHints wm_hints = {};
  wm_hints.flags = InputHint | StateHint;
  wm_hints.input = True;
  wm_hints.initial_state = NormalState;
  XClassHint class_hint = {instance.data(), title};
  // Also sets WM_CLIENT_MACHINE to this host's name.
  XSetWMProperties(x11.display, x11.window, &name, &name, nullptr, 0,
                   &size_hints, &wm_hints, &class_hint);
  if (name.value != nullptr)
    XFree(name.value);

  Atom utf8 = XInternAtom(x11.display, "UTF8_STRING", False);
  const unsigned char *text = reinterpret_cast<const unsigned char *>(title);
  const int length = static_cast<int>(std::strlen(title));
  for (const char *property : {"_NET_WM_NAME", "_NET_WM_ICON_NAME"}) {
    XChangeProperty(x11.display, x11.window,
                    XInternAtom(x11.display, property, False), utf8, 8,
                    PropModeReplace, text, length);
  }
  const long pid = static_cast<long>(getpid());
  XChangeProperty(x11.display, x11.window,
                  XInternAtom(x11.display, "_NET_WM_PID", False), XA_CARDINAL,
                  32, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(&pid), 1);

  x11.wm_protocols = XInternAtom(x11.display, "WM_PROTOCOLS", False);
  x11.wm_delete_window = XInternAtom(x11.display, "WM_DELETE_WINDOW", False);
  x11.net_wm_ping = XInternAtom(x11.display, "_NET_WM_PING", False);
  Atom protocols[] = {x11.wm_delete_window, x11.net_wm_ping};
  XSetWMProtocols(x11.display, x11.window, protocols, 2);
}

open_result platform_open_window(const window_request *request) {
  // A write to a closed connection then fails with EPIPE, which Xlib hands
  // to lost_connection, instead of killing the program without a word.
  signal(SIGPIPE, SIG_IGN);
  XSetIOErrorHandler(lost_connection);
  x11.display = XOpenDisplay(nullptr);
  if (x11.display == nullptr)
    return OPEN_NO_DISPLAY;
  int error_base, event_base;
  if (!glXQueryExtension(x11.display, &error_base, &event_base))
    return OPEN_NO_GLX;

  int screen = DefaultScreen(x11.display);
  int attributes[16];
  visual_attributes(request->mode, attributes);
  XVisualInfo *visual = glXChooseVisual(x11.display, screen, attributes);
  if (visual == nullptr)
    return OPEN_NO_VISUAL;

  XErrorHandler previous = begin_error_trap();
  x11.context = glXCreateContext(x11.display, visual, nullptr, True);
  if (!end_error_trap(previous))
    x11.context = nullptr;
  if (x11.context == nullptr)
    return OPEN_NO_CONTEXT;

  x11.root = RootWindow(x11.display, screen);
  XSetWindowAttributes window_attributes = {};
  window_attributes.colormap =
      XCreateColormap(x11.display, x11.root, visual->visual, AllocNone);
  window_attributes.border_pixel = 0;
  window_attributes.event_mask = KeyPressMask | ButtonPressMask |
                                 ButtonReleaseMask | PointerMotionMask |
                                 ExposureMask | StructureNotifyMask;
  x11.window = XCreateWindow(x11.display, x11.root, request->x, request->y,
                             static_cast<unsigned>(request->width),
                             static_cast<unsigned>(request->height), 0,
                             visual->depth, InputOutput, visual->visual,
                             CWColormap | CWBorderPixel | CWEventMask,
                             &window_attributes);
  XFree(visual);
  name_window(request);

  XMapWindow(x11.display, x11.window);
  XEvent mapped;
  XIfEvent(x11.display, &mapped, is_our_map_notify, nullptr);

  previous = begin_error_trap();
  bool current = glXMakeCurrent(x11.display, x11.window, x11.context);
  if (!end_error_trap(previous))
    current = false;
  if (!current)
    return OPEN_NOT_CURRENT;
  xlib_error_handler = XSetErrorHandler(window_error);
  follow_keyboard_changes();
  find_escape_keys();

  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClearIndex(0.0f);
  glLoadIdentity();
  return OPEN_OK;
}

// The toolkit's view of one X event; no side effects, so a peeked event
// reads the same as when it is taken.
static void translate_event(XEvent *x_event, platform_event *event) {
  *event = platform_event{};
  switch (x_event->type) {
  case ConfigureNotify:
    event->kind = EVENT_CONFIGURE;
    event->width = x_event->xconfigure.width;
    event->height = x_event->xconfigure.height;
    break;
  case Expose: event->kind = EVENT_EXPOSE; break;
  case MapNotify: event->kind = EVENT_MAP; break;
  case KeyPress: {
    // The symbol the keyboard gives (Shift and Lock make letters upper
    // case); Control changes only the text, which is not used.
    KeySym keysym = NoSymbol;
    char text[8];
    XLookupString(&x_event->xkey, text, sizeof text, &keysym, nullptr);
    event->kind = EVENT_KEY;
    event->key = key_code_for_keysym(keysym);
    break;
  }
  case ButtonPress:
  case ButtonRelease:
    event->kind =
        x_event->type == ButtonPress ? EVENT_BUTTON_DOWN : EVENT_BUTTON_UP;
    event->button = button_for_x_button(x_event->xbutton.button);
    event->x = x_event->xbutton.x;
    event->y = x_event->xbutton.y;
    break;
  case MotionNotify:
    event->kind = EVENT_MOTION;
    event->x = x_event->xmotion.x;
    event->y = x_event->xmotion.y;
    event->buttons = buttons_for_x_state(x_event->xmotion.state);
    break;
  case MappingNotify: event->kind = EVENT_KEYMAP; break;
  case DestroyNotify:
    if (x_event->xdestroywindow.window == x11.window)
      event->kind = EVENT_DESTROYED;
    break;
  case ClientMessage:
    if (x_event->xclient.message_type == x11.wm_protocols &&
        x_event->xclient.format == 32 &&
        static_cast<Atom>(x_event->xclient.data.l[0]) == x11.wm_delete_window) {
      event->kind = EVENT_CLOSE;
    }
    break;
  default: break;
  }
}

// A desktop pings the window to see that the program still answers; the
// answer is the same message sent back to the root window.
static bool is_ping(const XEvent *x_event) {
  return x_event->type == ClientMessage &&
         x_event->xclient.message_type == x11.wm_protocols &&
         x_event->xclient.format == 32 &&
         static_cast<Atom>(x_event->xclient.data.l[0]) == x11.net_wm_ping;
}

bool platform_next_event(platform_event *event) {
  if (XPending(x11.display) == 0)
    return false;
  XEvent x_event;
  XNextEvent(x11.display, &x_event);
  if (x_event.type == MappingNotify) {
    XRefreshKeyboardMapping(&x_event.xmapping);
    find_escape_keys();
  }
  if (is_ping(&x_event)) {
    XEvent answer = x_event;
    answer.xclient.window = x11.root;
    XSendEvent(x11.display, x11.root, False,
               SubstructureNotifyMask | SubstructureRedirectMask, &answer);
    XFlush(x11.display);
  }
  translate_event(&x_event, event);
  return true;
}

bool platform_peek_event(platform_event *event) {
  if (XPending(x11.display) == 0)
    return false;
  XEvent x_event;
  XPeekEvent(x11.display, &x_event);
  translate_event(&x_event, event);
  return true;
}

// Runs inside Xlib with the display locked, so it calls nothing of Xlib's.
static Bool is_quit_event(Display *, XEvent *x_event, XPointer) {
  switch (x_event->type) {
  case KeyPress:
    return x_event->xkey.keycode < 256 &&
           x11.escape_keys[x_event->xkey.keycode];
  case DestroyNotify: return x_event->xdestroywindow.window == x11.window;
  case ClientMessage:
    return x_event->xclient.message_type == x11.wm_protocols &&
           x_event->xclient.format == 32 &&
           static_cast<Atom>(x_event->xclient.data.l[0]) ==
               x11.wm_delete_window;
  default: return False;
  }
}

bool platform_take_quit_event(platform_event *event) {
  // Reads what the socket holds and flushes, but never waits for a reply.
  XEvent x_event;
  if (!XCheckIfEvent(x11.display, &x_event, is_quit_event, nullptr))
    return false;
  platform_event taken;
  translate_event(&x_event, &taken);
  // A key whose other symbols (with Shift, say) are not Escape goes back, to
  // the head of the queue.
  if (taken.kind == EVENT_KEY && taken.key != AUX_ESCAPE) {
    XPutBackEvent(x11.display, &x_event);
    return false;
  }
  *event = taken;
  return true;
}

void platform_wait(int output_fd) {
  // Before sleeping, take in whatever has been read already: a swap or a
  // pointer query may have read events along with a reply, and those would
  // never wake the poll below.
  if (XEventsQueued(x11.display, QueuedAfterFlush) > 0)
    return;
  pollfd fds[2] = {{ConnectionNumber(x11.display), POLLIN, 0},
                   {output_fd, POLLOUT, 0}};
  poll(fds, output_fd >= 0 ? 2 : 1, -1);
}

void platform_query_pointer(int *x, int *y) {
  Window root, child;
  int root_x, root_y;
  unsigned int state;
  XQueryPointer(x11.display, x11.window, &root, &child, &root_x, &root_y, x, y,
                &state);
}

void platform_swap(void) { glXSwapBuffers(x11.display, x11.window); }

void platform_default_reshape(int width, int height) {
  glViewport(0, 0, width, height);
}

// XOpenDisplay(nullptr) connects to what DISPLAY names; an empty name
// names none.
const char *platform_display_name(void) {
  const char *name = std::getenv("DISPLAY");
  return name != nullptr && *name != '\0' ? name : nullptr;
}
