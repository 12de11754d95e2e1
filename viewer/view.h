// SPDX-License-Identifier: MIT
// The view's numbers, each written once: the projection's range and depth,
// the move towards the viewer, the window's size and the fit into it. The
// fit, the projection, the drawing, the pictures and the words on what the
// first picture shows all take them from here.
#pragma once

#include <algorithm>
#include <cmath>

// The window's start size, which is also the size the fit is made for.
constexpr int window_width = 320;
constexpr int window_height = 480;

// The shorter side of the window spans -view_range to view_range, the
// longer side proportionally more; the depth -view_depth to view_depth.
constexpr float view_range = 100.0f;
constexpr float view_depth = 2.0f * view_range;

// The move along z towards the viewer between the two turns of the yaw.
// z is never scaled, so the first picture shows model z from
// -view_depth - view_shift to view_depth - view_shift (-255 to 145).
constexpr float view_shift = 55.0f;
constexpr double view_near_z = double(view_depth) - double(view_shift);
constexpr double view_far_z = -double(view_depth) - double(view_shift);

// The fit brings the box within a quarter of the fit size per side of the
// origin: width / 4 across and height / 4 up and down (80 and 120 for the
// window), integer quotients. Four fifths of the way to the window's edges.
constexpr int fit_quarter(int size) { return size / 4; }

// The scale of the fit into a fit size of fit_w x fit_h for a box that
// reaches x from the origin across and y up and down: the larger scale
// that keeps both within their quarter sizes, shrinking or enlarging. A box
// of no extent on one axis is fitted by the other alone; with none on
// either there is nothing to fit, and the scale is 1.
inline double fit_scale(double x, double y, int fit_w, int fit_h) {
  const double qw = fit_quarter(fit_w), qh = fit_quarter(fit_h);
  if (x > 0.0 && y > 0.0)
    return std::min(qw / x, qh / y);
  if (x > 0.0)
    return qw / x;
  if (y > 0.0)
    return qh / y;
  return 1.0;
}

// fit_scale for a box, xmax, xmin, ymax, ymin: its bounds are taken from the
// origin, since the model is scaled about its own origin and never moved to
// the window's centre.
inline double fit_scale_of_box(double xmax, double xmin, double ymax,
                               double ymin, int fit_w, int fit_h) {
  return fit_scale(std::max(std::fabs(xmax), std::fabs(xmin)),
                   std::max(std::fabs(ymax), std::fabs(ymin)), fit_w, fit_h);
}
