// SPDX-License-Identifier: MIT
// The off-screen toolkit: a picture with alpha and a depth buffer, drawn by
// plain GL calls and read back with its rows from the top.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include "toolkit/offscreen.h"
#include "toolkit/toolkit.h"

namespace {

// One axis-aligned rectangle at depth z, in a projection of -1 to 1.
void rectangle(float x0, float y0, float x1, float y1, float z) {
  glBegin(GL_QUADS);
  glVertex3f(x0, y0, z);
  glVertex3f(x1, y0, z);
  glVertex3f(x1, y1, z);
  glVertex3f(x0, y1, z);
  glEnd();
}

// Everything in one test: the picture opens once per process.
TEST(Offscreen, DrawsWithAlphaAndDepthAndReadsBackFromTheTop) {
  int w = -1, h = -1;
  EXPECT_EQ(auxOffscreenPixels(&w, &h), nullptr) << "nothing drawn yet";

  // Not square, so that a width and height swapped somewhere shows.
  auxInitDisplayMode(AUX_RGBA | AUX_DEPTH);
  auxInitPosition(0, 0, 64, 48);
  const char *why = auxInitOffscreen();
  ASSERT_EQ(why, nullptr) << why;
  GLint alpha = 0, depth = 0, matrix = 0;
  glGetIntegerv(GL_ALPHA_BITS, &alpha);
  glGetIntegerv(GL_DEPTH_BITS, &depth);
  glGetIntegerv(GL_MATRIX_MODE, &matrix);
  EXPECT_GE(alpha, 8);
  EXPECT_GE(depth, 16);
  EXPECT_EQ(matrix, GL_MODELVIEW);
  GLfloat clear[4] = {1, 1, 1, 0};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  EXPECT_EQ(clear[0] + clear[1] + clear[2], 0.0f);
  EXPECT_EQ(clear[3], 1.0f) << "black, as a window's";

  // A transparent background; in the top half, a near red rectangle drawn
  // first and a far blue one over all of it, which the depth test hides
  // where the red one is.
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glColor4f(1, 0, 0, 1);
  rectangle(-1, 0, 0, 1, -0.5f);
  glColor4f(0, 0, 1, 1);
  rectangle(-1, 0, 1, 1, 0.5f);
  auxSwapBuffers();

  const unsigned char *p = auxOffscreenPixels(&w, &h);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(w, 64);
  ASSERT_EQ(h, 48);
  auto at = [&](int x, int y) { return p + (size_t(y) * w + x) * 4; };
  struct Expected {
    int x, y;
    unsigned char r, g, b, a;
  };
  const Expected cases[] = {
      {8, 4, 255, 0, 0, 255},   // top left: the near rectangle
      {56, 4, 0, 0, 255, 255},  // top right: the far one
      {8, 44, 0, 0, 0, 0},      // bottom: background, transparent
      {56, 44, 0, 0, 0, 0},
  };
  for (const Expected &e : cases) {
    const unsigned char *q = at(e.x, e.y);
    EXPECT_EQ(q[0], e.r) << e.x << "," << e.y;
    EXPECT_EQ(q[1], e.g) << e.x << "," << e.y;
    EXPECT_EQ(q[2], e.b) << e.x << "," << e.y;
    EXPECT_EQ(q[3], e.a) << e.x << "," << e.y;
  }
}

// A failed open says which step failed with EGL's own error; no GL context
// is left current, and a later open with a size EGL takes succeeds.
TEST(Offscreen, AFailedOpenTellsEGLsError) {
  auxInitDisplayMode(AUX_RGBA | AUX_DEPTH);
  auxInitPosition(0, 0, -5, 48);
  const char *why = auxInitOffscreen();
  ASSERT_NE(why, nullptr);
  EXPECT_STREQ(why, "no picture of that size (EGL_BAD_PARAMETER)");
  EXPECT_EQ(glGetString(GL_VERSION), nullptr) << "a context is still current";
  auxInitPosition(0, 0, 8, 8);
  why = auxInitOffscreen();
  EXPECT_EQ(why, nullptr) << why;
  EXPECT_NE(glGetString(GL_VERSION), nullptr);
}

// A picture of 4096 x 4096 drawn, then an address-space limit that leaves
// 16 MB of the 64 MB its pixels need, and the swap: the status tells
// whether the frame is there (5), as it should not be (0).
[[noreturn]] void swap_without_memory() {
  auxInitDisplayMode(AUX_RGBA | AUX_DEPTH);
  auxInitPosition(0, 0, 4096, 4096);
  if (auxInitOffscreen() != nullptr)
    _exit(3);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glFinish();
  long long used = -1;
  FILE *status = std::fopen("/proc/self/status", "r");
  char line[256];
  while (status != nullptr && std::fgets(line, sizeof line, status))
    std::sscanf(line, "VmSize: %lld kB", &used);
  struct rlimit limit;
  getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = rlim_t(used * 1024 + (16 << 20));
  if (used < 0 || setrlimit(RLIMIT_AS, &limit) != 0)
    _exit(4);
  auxSwapBuffers();
  int w = -1, h = -1;
  _exit(auxOffscreenPixels(&w, &h) == nullptr ? 0 : 5);
}

// Memory for the read-back pixels that cannot be had leaves no frame, as
// nothing drawn yet does, instead of an abort.
TEST(Offscreen, PixelsWithoutMemoryAreNoFrame) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory needs the address space";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(swap_without_memory(), testing::ExitedWithCode(0), "");
}

}  // namespace
