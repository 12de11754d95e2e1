// SPDX-License-Identifier: MIT
// The real program under a private Xvfb: start both, read the program's
// lines, send it real input through XTest, and read its window's pixels.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/xvfb.h"

// An Xvfb on a free display number, for the life of the object; extra
// arguments go to Xvfb (for instance -extension GLX).
class Xvfb {
public:
  explicit Xvfb(const std::vector<std::string> &extra = {});
  ~Xvfb();
  Xvfb(const Xvfb &) = delete;
  Xvfb &operator=(const Xvfb &) = delete;

  bool ok() const { return !server_.display.empty(); }
  std::string name() const { return server_.display; }

private:
  xvfb_server server_;
};

// One run of the program on display with the given arguments (the first
// names the program) and env's entries in its environment, in place of the
// inherited ones and of LP_NUM_THREADS=1 (one drawing thread beside the
// program); its standard output and standard error are read through pipes.
class Program {
public:
  Program(const std::string &display, const std::vector<std::string> &args,
          const std::vector<std::string> &env = {});
  ~Program();
  Program(const Program &) = delete;
  Program &operator=(const Program &) = delete;

  // Reads output until at least count lines have come in all, or ms passed.
  // Returns the number of lines now read.
  size_t wait_lines(size_t count, int ms);
  // Reads output for ms and returns the number of lines read in all.
  size_t lines_after(int ms) { return wait_lines(SIZE_MAX, ms); }
  const std::vector<std::string> &lines() const { return lines_; }
  const std::string &out() const { return out_; }
  std::string err();

  // Waits up to ms for the process to end; returns its wait status, or -1.
  int wait_exit(int ms);
  // The processor time the running process has used so far, in seconds.
  double cpu_seconds() const;
  // Closes the reading end of the program's standard output.
  void close_output();
  // Stops reading the program's standard output, its pipe cut to
  // pipe_bytes, as a reader that stops would; resume_output reads it again.
  void hold_output(int pipe_bytes);
  void resume_output() { holding_ = false; }

private:
  void read_some(int ms);

  running_child child_;
  std::string out_;
  size_t parsed_ = 0;  // how much of out_ is split into lines_
  std::string err_;
  std::vector<std::string> lines_;
  int status_ = -1;
  bool holding_ = false;
};

// A copy of a window's pixels as 0xRRGGBB.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// What a picture shows, in numbers that survive small rasterisation
// differences.
struct Lit {
  int count = 0;  // pixels with any channel above 24
  int cyan = 0;   // lit pixels whose green and blue both beat red
  int min_x = 0, max_x = -1, min_y = 0, max_y = -1;
  double centre_x() const { return (min_x + max_x) / 2.0; }
  double centre_y() const { return (min_y + max_y) / 2.0; }
};

Lit measure(const Picture &p);

// Fraction of pixels that differ by more than a little in any channel.
double difference(const Picture &a, const Picture &b);

// Writes the picture as a binary PPM, for looking at a failure.
void save_ppm(const Picture &p, const std::string &path);

// A client connection of the test's own, for finding the window, reading it
// and sending input.
class XClient {
public:
  explicit XClient(const std::string &display);
  ~XClient();
  XClient(const XClient &) = delete;
  XClient &operator=(const XClient &) = delete;

  bool ok() const { return dpy_ != nullptr; }
  Display *display() const { return dpy_; }

  // The top-level window titled title, waited for up to ms; 0 if none.
  Window find(const char *title, int ms);
  // The window's pixels once two reads in a row agree (up to ms).
  Picture settled(Window w, int ms = 2000);
  Picture grab(Window w);

  // Real input: pointer motion to a window position, buttons, keys.
  void move(Window w, int x, int y);
  void button(unsigned int x_button, bool down);
  void key(unsigned long keysym, bool down);
  void tap(unsigned long keysym);

private:
  Display *dpy_ = nullptr;
};

void sleep_ms(int ms);
