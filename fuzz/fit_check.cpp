// SPDX-License-Identifier: MIT
// The thumbnail's fit against what a picture needs of it.
#include "fuzz/fit_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

std::string number(double x) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", x);
  return text;
}

std::string shown(const double box[6]) {
  std::string text;
  for (int k = 0; k < 6; ++k)
    text += (k == 0 ? "" : " ") + number(box[k]);
  return text;
}

// Whether a double's scale fits the box: every bound finite, none above
// another's maximum, and the larger extent none or at least 1e-300.
bool drawable(const double box[6]) {
  for (int k = 0; k < 6; ++k)
    if (!std::isfinite(box[k]))
      return false;
  if (!(box[0] >= box[1] && box[2] >= box[3] && box[4] >= box[5]))
    return false;
  double across = 0.0;
  for (int a = 0; a < 3; ++a)
    across = std::max(across, box[2 * a] / 2 - box[2 * a + 1] / 2);
  return across == 0.0 || across >= 1e-300;
}

// Whether x lies within [low, high], allowing for the rounding of a few
// operations in double precision.
bool within(double x, double low, double high) {
  const double slack = 1e-9;
  return x >= low - slack && x <= high + slack;
}

// The picture points of the box's corners under fit, and their outline.
void corners(const thumbnail_fit &fit, const double box[6], double at[8][3],
             double outline[6]) {
  for (int a = 0; a < 3; ++a) {
    outline[2 * a] = -HUGE_VAL;
    outline[2 * a + 1] = HUGE_VAL;
  }
  for (int c = 0; c < 8; ++c) {
    fit_point(fit, box[c & 1], box[2 + ((c >> 1) & 1)], box[4 + ((c >> 2) & 1)],
              at[c]);
    for (int a = 0; a < 3; ++a) {
      outline[2 * a] = std::max(outline[2 * a], at[c][a]);
      outline[2 * a + 1] = std::min(outline[2 * a + 1], at[c][a]);
    }
  }
}

// Whether every corner lies inside the picture and the depth, and every
// number handed to GL is finite in single precision.
bool inside(const thumbnail_fit &fit, const double box[6],
            const double at[8][3], const char *when, std::string *what) {
  const double fill = 0.9;
  if (!std::isfinite(fit.scale) || !(fit.scale > 0.0) ||
      !std::isfinite(fit.depth) || !(fit.depth > 0.0)) {
    *what = std::string(when) + ": scale " + number(fit.scale) + ", depth " +
            number(fit.depth);
    return false;
  }
  for (int c = 0; c < 8; ++c) {
    double offset[3];
    fit_offset(fit, box[c & 1], box[2 + ((c >> 1) & 1)],
               box[4 + ((c >> 2) & 1)], offset);
    for (int a = 0; a < 3; ++a) {
      if (!(std::fabs(offset[a]) <=
            double(std::numeric_limits<float>::max()))) {
        *what =
            std::string(when) + ": a corner goes to GL as " + number(offset[a]);
        return false;
      }
      const double edge = a < 2 ? fill : fit.depth;
      if (!within(at[c][a], -edge, edge)) {
        *what = std::string(when) + ": a corner lies outside: axis " +
                std::to_string(a) + " at " + number(at[c][a]) + " of " +
                number(edge);
        return false;
      }
    }
  }
  return true;
}

}  // namespace

bool thumbnail_fit_holds(const double box[6], up_axis up, std::string *what) {
  thumbnail_fit fit;
  if (!fit_thumbnail(box, up, &fit)) {
    if (drawable(box)) {
      *what = "a drawable box is refused";
      return false;
    }
    return true;
  }
  double at[8][3], outline[6];
  corners(fit, box, at, outline);
  if (!inside(fit, box, at, "the box's fit", what))
    return false;
  if (!fit_outline(&fit, outline)) {
    if (drawable(box)) {
      *what = "the corners' outline of a drawable box is refused";
      return false;
    }
    return true;
  }
  corners(fit, box, at, outline);
  if (!inside(fit, box, at, "the outline's fit", what))
    return false;
  for (int a = 0; a < 2; ++a) {
    if (!within(outline[2 * a] + outline[2 * a + 1], 0.0, 0.0)) {
      *what = "the outline is not centred: axis " + std::to_string(a) +
              " from " + number(outline[2 * a + 1]) + " to " +
              number(outline[2 * a]);
      return false;
    }
  }
  const double reach = std::max(outline[0], outline[2]);
  if (reach != 0.0 && !within(reach, 0.9, 0.9)) {
    *what =
        "the outline reaches " + number(reach) + " of the picture's half width";
    return false;
  }
  return true;
}

namespace {

// Bytes taken from the input in order; zeros once it is used up.
struct input_bytes {
  const uint8_t *p;
  size_t left;
  uint8_t byte() {
    if (left == 0)
      return 0;
    --left;
    return *p++;
  }
  double raw() {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
      bits = bits << 8 | byte();
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
  }
  // A decimal number: a signed whole number of up to 16 bits times a power
  // of ten from 1e-320 to 1e310, so that far, tiny and huge boxes all come.
  double decimal() {
    const int whole = int16_t(byte() << 8 | byte());
    const int exponent = int(byte()) * 630 / 255 - 320;
    return whole * std::pow(10.0, exponent);
  }
};

}  // namespace

int check_thumbnail_fit(const uint8_t *data, size_t size) {
  input_bytes in = {data, size};
  double box[6];
  for (int axis = 0; axis < 3; ++axis) {
    double &high = box[2 * axis], &low = box[2 * axis + 1];
    switch (in.byte() & 3) {
    case 0:  // anything at all: non-finite, inverted, subnormal
      high = in.raw();
      low = in.raw();
      break;
    case 1: {  // a centre and an extent
      const double centre = in.decimal(), half = std::fabs(in.decimal());
      high = centre + half;
      low = centre - half;
      break;
    }
    case 2:  // flat
      high = low = in.decimal();
      break;
    default: {  // a raw centre, a tiny extent beside it
      const double centre = in.raw();
      high = std::nextafter(centre, HUGE_VAL);
      low = centre;
      break;
    }
    }
  }
  const up_axis up = (in.byte() & 1) != 0 ? UP_Z : UP_Y;
  std::string what;
  if (!thumbnail_fit_holds(box, up, &what)) {
    std::fprintf(stderr,
                 "meshlark fuzz: the thumbnail's fit of %s, %s up: %s\n",
                 shown(box).c_str(), up == UP_Z ? "z" : "y", what.c_str());
    std::abort();
  }
  return 0;
}
