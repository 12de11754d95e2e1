// SPDX-License-Identifier: MIT
// The real program under a private Xvfb, its output, its window and input.
#include "tests/e2e/session.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

// Runs a program against a virtual X server, collects its output through pipes, and observes its
// window over a separate X connection. Waiting calls turn a millisecond allowance into a deadline
// and poll until it passes. Program's waits funnel through read_some, which fills the text buffers
// and line list; nothing drains the pipes between calls. XClient finds a viewable window by title,
// then its handle serves for pixel reads and pointer moves. Pictures go on to be measured,
// compared or saved.
void sleep_ms(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Taken from the steady clock, so that setting the system time cannot stretch or shorten a
// deadline.
static long now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch())
      .count();
}

Xvfb::Xvfb(const std::vector<std::string> &extra)
    : server_(start_xvfb(extra)) {}

Xvfb::~Xvfb() { stop_xvfb(&server_); }

// The entries of a, each of those b names again in its place, then b's.
static std::vector<std::string> with(const std::vector<std::string> &a,
                                     const std::vector<std::string> &b) {
  std::vector<std::string> out;
  for (const std::string &e : a) {
    // The name keeps its '=', so that DISPLAY= does not match an entry such as DISPLAY2=.
    const std::string name = e.substr(0, e.find('=') + 1);
    if (std::none_of(b.begin(), b.end(), [&](const std::string &g) {
          return g.compare(0, name.size(), name) == 0;
        }))
      out.push_back(e);
  }
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

Program::Program(const std::string &display,
                 const std::vector<std::string> &args,
                 const std::vector<std::string> &env)
    : child_(spawn_child(
          args, with({"DISPLAY=" + display, "LP_NUM_THREADS=1"}, env))) {}

Program::~Program() { kill_child(&child_); }

// Reads what is there on either pipe, waiting up to ms for the first byte.
void Program::read_some(int ms) {
  // poll skips a negative descriptor and reports no events for it, so held or closed output is
  // left alone while standard error is still read.
  pollfd p[2] = {{holding_ ? -1 : child_.out_fd, POLLIN, 0},
                 {child_.err_fd, POLLIN, 0}};
  if (poll(p, 2, ms) <= 0)
    return;
  char buf[4096];
  // POLLHUP counts too: bytes written before the other end closed may still be waiting.
  if (p[0].revents & (POLLIN | POLLHUP)) {
    const ssize_t r = read(child_.out_fd, buf, sizeof buf);
    if (r > 0) {
      out_.append(buf, size_t(r));
      size_t nl;
      // Only finished lines are moved on. After "ab\ncd" the list gains "ab" and parsed_ is 3;
      // "cd" stays in out_ until its newline arrives in a later read.
      while ((nl = out_.find('\n', parsed_)) != std::string::npos) {
        lines_.push_back(out_.substr(parsed_, nl - parsed_));
        parsed_ = nl + 1;
      }
    }
  }
  if (p[1].revents & (POLLIN | POLLHUP)) {
    const ssize_t r = read(child_.err_fd, buf, sizeof buf);
    if (r > 0)
      err_.append(buf, size_t(r));
  }
  // A pipe at its end stays readable: do not spin on it.
  if ((holding_ || (p[0].revents & POLLHUP)) && (p[1].revents & POLLHUP))
    sleep_ms(std::min(ms, 5));
}

// Lines from earlier calls count, so if enough are already there it returns without reading.
// lines_after passes SIZE_MAX, a count never reached, to use up the whole time.
size_t Program::wait_lines(size_t count, int ms) {
  const long until = now_ms() + ms;
  while (lines_.size() < count) {
    const long left = until - now_ms();
    if (left <= 0)
      break;
    read_some(int(std::min(left, 50L)));
  }
  return lines_.size();
}

void Program::hold_output(int pipe_bytes) {
  holding_ = true;
  // A smaller pipe fills sooner, so a program that keeps writing meets a full pipe after less
  // output.
  fcntl(child_.out_fd, F_SETPIPE_SZ, pipe_bytes);
}

void Program::close_output() {
  if (child_.out_fd >= 0)
    close(child_.out_fd);
  // The -1 makes a second call do nothing and takes the pipe out of read_some's poll.
  child_.out_fd = -1;
}

std::string Program::err() {
  // One read without waiting, at most 4096 bytes from each pipe; it may add to the output lines as
  // well.
  read_some(0);
  return err_;
}

// The status is kept in status_, so later calls return it without waiting for the child again.
int Program::wait_exit(int ms) {
  const long until = now_ms() + ms;
  while (status_ == -1 && now_ms() < until) {
    child_result ended;
    if (wait_child(&child_, 0, &ended)) {
      status_ = ended.wait_status;
      break;
    }
    // Reading while waiting keeps the child from blocking on a full pipe, which would stop it from
    // ever ending; it also paces the loop.
    read_some(10);
  }
  if (status_ != -1)
    for (int i = 0; i < 20; ++i)
      read_some(5);  // what was left in the pipes
  return status_;
}

double Program::cpu_seconds() const {
  std::ifstream stat("/proc/" + std::to_string(child_.pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)),
                   std::istreambuf_iterator<char>());
  // The fields after the name in parentheses, which may hold anything:
  // utime and stime are the 12th and 13th of them.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 1; i <= 13 && fields >> field; ++i)
    if (i >= 12)
      ticks += std::stod(field);
  // The two times are in clock ticks: 150 + 50 ticks at 100 a second give 2.0 seconds.
  return ticks / double(sysconf(_SC_CLK_TCK));
}

Lit measure(const Picture &p) {
  Lit l;
  // The minima start past the far edge, so the first lit pixel replaces them. With none lit, max_x
  // stays -1 and centre_x of a 640 wide picture is 319.5, so check count before using the box.
  l.min_x = p.width;
  l.min_y = p.height;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const uint32_t c = p.at(x, y);
      const int r = (c >> 16) & 0xff, g = (c >> 8) & 0xff, b = c & 0xff;
      if (r <= 24 && g <= 24 && b <= 24)
        continue;
      ++l.count;
      // Both comparisons are strict, so white and grey pixels are lit but not cyan.
      if (g > r && b > r)
        ++l.cyan;
      l.min_x = std::min(l.min_x, x);
      l.max_x = std::max(l.max_x, x);
      l.min_y = std::min(l.min_y, y);
      l.max_y = std::max(l.max_y, y);
    }
  return l;
}

double difference(const Picture &a, const Picture &b) {
  // Pictures that cannot be compared count as wholly different; this also keeps the division below
  // from having a zero divisor.
  if (a.width != b.width || a.height != b.height || a.pixels.empty())
    return 1.0;
  size_t differ = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i)
    for (int shift : {0, 8, 16}) {
      // Converted to int first, since an unsigned subtraction would wrap when b is the brighter.
      const int d = int((a.pixels[i] >> shift) & 0xff) -
                    int((b.pixels[i] >> shift) & 0xff);
      // A step of 16 still passes as equal, 17 does not. The break counts a pixel once however
      // many channels differ.
      if (d > 16 || d < -16) {
        ++differ;
        break;
      }
    }
  return double(differ) / double(a.pixels.size());
}

void save_ppm(const Picture &p, const std::string &path) {
  FILE *out = std::fopen(path.c_str(), "wb");
  if (!out)
    return;
  std::fprintf(out, "P6\n%d %d\n255\n", p.width, p.height);
  for (uint32_t c : p.pixels) {
    // P6 wants red, green, blue as single bytes: 0x102030 is written as 16, 32, 48.
    const unsigned char rgb[3] = {static_cast<unsigned char>(c >> 16),
                                  static_cast<unsigned char>(c >> 8),
                                  static_cast<unsigned char>(c)};
    std::fwrite(rgb, 1, 3, out);
  }
  std::fclose(out);
}

// X errors from reading a window that is going away end nothing here.
static int ignore_errors(Display *, XErrorEvent *) { return 0; }

XClient::XClient(const std::string &display) {
  // The handler holds for the whole process. Xlib's default one would exit the test on an error
  // such as a window destroyed between two calls.
  XSetErrorHandler(ignore_errors);
  const long until = now_ms() + 5000;
  // Retried for up to five seconds; if no connection comes, dpy_ stays null and ok() reports it.
  while (!(dpy_ = XOpenDisplay(display.c_str())) && now_ms() < until)
    sleep_ms(20);
}

XClient::~XClient() {
  if (dpy_)
    XCloseDisplay(dpy_);
}

Window XClient::find(const char *title, int ms) {
  const long until = now_ms() + ms;
  // The body runs before the deadline is tested, so ms = 0 still looks once.
  do {
    Window root_return, parent, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(dpy_, DefaultRootWindow(dpy_), &root_return, &parent,
                   &children, &count)) {
      for (unsigned int i = 0; i < count && !found; ++i) {
        char *name = nullptr;
        XWindowAttributes a;
        if (XFetchName(dpy_, children[i], &name) && name &&
            std::strcmp(name, title) == 0 &&
            XGetWindowAttributes(dpy_, children[i], &a) &&
            a.map_state == IsViewable)
          found = children[i];
        if (name)
          XFree(name);
      }
      if (children)
        XFree(children);
    }
    if (found)
      return found;
    sleep_ms(20);
  } while (now_ms() < until);
  return 0;
}

Picture XClient::grab(Window w) {
  Picture p;
  XWindowAttributes a;
  // A failed read gives a Picture of size 0 with no pixels, which settled does not accept as a
  // match.
  if (!XGetWindowAttributes(dpy_, w, &a))
    return p;
  XImage *img = XGetImage(dpy_, w, 0, 0, unsigned(a.width), unsigned(a.height),
                          AllPlanes, ZPixmap);
  if (!img)
    return p;
  p.width = a.width;
  p.height = a.height;
  p.pixels.resize(size_t(a.width) * size_t(a.height));
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const unsigned long v = XGetPixel(img, x, y);
      const auto channel = [v](unsigned long mask) {
        // Without this the shift loop below would never end on an empty mask.
        if (!mask)
          return 0u;
        unsigned long m = mask, s = v & mask;
        while (!(m & 1)) {
          m >>= 1;
          s >>= 1;
        }
        // Scales a channel of any width to 0..255. With mask 0xf800, m becomes 31, so a value of
        // 31 gives 255 and 16 gives 131.
        return unsigned(s * 255 / m);
      };
      p.pixels[size_t(y) * a.width + x] = (channel(img->red_mask) << 16) |
                                          (channel(img->green_mask) << 8) |
                                          channel(img->blue_mask);
    }
  XDestroyImage(img);
  return p;
}

Picture XClient::settled(Window w, int ms) {
  const long until = now_ms() + ms;
  Picture last = grab(w);
  while (now_ms() < until) {
    sleep_ms(40);
    Picture next = grab(w);
    // Two failed reads are equal too, but show nothing, so they do not count as settled. At the
    // deadline the last read is returned even if the window is still changing.
    if (!next.pixels.empty() && next.pixels == last.pixels)
      return next;
    last = std::move(next);
  }
  return last;
}

void XClient::move(Window w, int x, int y) {
  int rx = 0, ry = 0;
  Window child;
  // The fake motion takes positions on the root window, so the window's own are translated first.
  XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), x, y, &rx, &ry,
                        &child);
  XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), rx, ry, CurrentTime);
  // Waits until the server has handled the request, so input keeps its order with what follows;
  // False leaves queued events in place.
  XSync(dpy_, False);
}

void XClient::button(unsigned int x_button, bool down) {
  XTestFakeButtonEvent(dpy_, x_button, down, CurrentTime);
  XSync(dpy_, False);
}

void XClient::key(unsigned long keysym, bool down) {
  // A keycode names a key, not a symbol: for a capital letter the caller must hold Shift itself.
  XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, keysym), down, CurrentTime);
  XSync(dpy_, False);
}

void XClient::tap(unsigned long keysym) {
  key(keysym, true);
  key(keysym, false);
}
