// SPDX-License-Identifier: MIT
// What the program tells of the first picture before the window opens: a
// model the view draws empty, cut off, a speck or edge-on.
#include <cmath>
#include <cstdio>

#include "driver/meshlark.h"
#include "viewer/view.h"

namespace {

// The window's fit for a box reaching x across and y up and down from the
// origin; infinite for a box of no extent, which any scale draws as a point.
double fit_of(double x, double y) {
  if (!(x > 0.0) && !(y > 0.0))
    return HUGE_VAL;
  return fit_scale(x, y, window_width, window_height);
}

// The drawing is in single precision: the fit's scale, the window's quarter
// size over the box's largest bound from the origin, past the range of a
// float ("small"), or coordinates near its end ("large"), draw nothing. A
// box of no extent keeps the scale 1. Null: drawable.
const char *beyond_scale(const double box[6]) {
  double extent = 0.0;
  for (int i = 0; i < 4; i++)
    extent = std::fmax(extent, std::fabs(box[i]));
  if (extent > 0.0 && extent <= 1e-37)
    return "small";
  return extent >= 1e38 ? "large" : nullptr;
}

void say(FILE *messages, const char *shown_name) {
  std::fprintf(messages, "meshlark: %s: ", shown_name);
}

}  // namespace

void tell_first_picture(FILE *messages, const char *shown_name,
                        const double box[6]) {
  const double *b = box;
  if (const char *beyond = beyond_scale(b)) {
    say(messages, shown_name);
    std::fprintf(messages, "the model is too %s to draw at this scale\n",
                 beyond);
    return;
  }
  const double across = b[0] - b[1], high = b[2] - b[3], deep = b[4] - b[5];
  // Far: drawn at under a quarter of the size a box of its extent about the
  // origin would get (a box with a corner at the origin gets half; one as
  // far from the origin as it is wide, a quarter).
  const double scale = fit_of(std::fmax(std::fabs(b[0]), std::fabs(b[1])),
                              std::fmax(std::fabs(b[2]), std::fabs(b[3])));
  const double centred = fit_of(across / 2, high / 2);
  if (scale < centred / 4) {
    say(messages, shown_name);
    std::fprintf(messages,
                 "the model lies far from its origin (x %g to %g, y %g to "
                 "%g) and is drawn small: the view is fitted from the "
                 "origin\n",
                 b[1], b[0], b[3], b[2]);
  }
  if (b[5] < view_far_z || b[4] > view_near_z) {
    say(messages, shown_name);
    std::fprintf(messages,
                 "the model is deeper than the view (z %g to %g; the view "
                 "shows z from about %g to %g, and depth is not scaled): "
                 "parts of it are cut off\n",
                 b[5], b[4], view_far_z, view_near_z);
  }
  // Thin across or up and down but not in depth: the first picture looks
  // along the model's plane. A model thin in depth as well is a rod, which
  // no turn widens.
  const double largest = std::fmax(std::fmax(across, high), deep);
  const bool thin_x = across < largest / 20, thin_y = high < largest / 20;
  if ((thin_x || thin_y) && !(deep < largest / 20)) {
    say(messages, shown_name);
    if (thin_x && thin_y)
      std::fprintf(messages,
                   "the model is thin in x and y (%g and %g, against %g in "
                   "z) and seen end-on: the first picture is a dot or "
                   "nothing; the arrow keys turn it\n",
                   across, high, deep);
    else
      std::fprintf(messages,
                   "the model is flat in %s (%g, against %g) and seen "
                   "edge-on: the first picture is a line or nothing; the "
                   "arrow keys turn it\n",
                   thin_x ? "x" : "y", thin_x ? across : high, largest);
  }
}
