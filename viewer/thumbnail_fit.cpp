// SPDX-License-Identifier: MIT
// The thumbnail's three-quarter view and the fit of the model's box into it.
#include "viewer/thumbnail_fit.h"

#include <cmath>

namespace {

// The part of the picture's half width that the box's outline takes.
constexpr double thumbnail_fill = 0.9;

// Where the viewer looks, in a frame with y up: from the front (+z), the
// model's left (+x) and above, down and in.
constexpr double look[3] = {-1.0, -0.5, -1.0};

void cross(const double a[3], const double b[3], double out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

void unit(double v[3]) {
  const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  for (int i = 0; i < 3; ++i)
    v[i] /= length;
}

}  // namespace

bool fit_thumbnail(const double box[6], up_axis up, thumbnail_fit *fit) {
  for (int i = 0; i < 6; ++i)
    if (!std::isfinite(box[i]))
      return false;
  // Halves first, so that neither the centre nor the half sides overflow.
  // The half sides are measured from the centre as it was rounded, which for
  // a box a unit in the last place wide lies on one of its sides.
  double half[3];
  thumbnail_fit f = {};
  for (int a = 0; a < 3; ++a) {
    if (!(box[2 * a] >= box[2 * a + 1]))
      return false;
    f.centre[a] = box[2 * a] / 2 + box[2 * a + 1] / 2;
    half[a] = std::fmax(box[2 * a] / 2 - f.centre[a] / 2,
                        f.centre[a] / 2 - box[2 * a + 1] / 2) *
              2;
  }

  // The picture's axes in the y-up frame: z towards the viewer, x to the
  // right, level, and y up the picture.
  double z[3] = {-look[0], -look[1], -look[2]};
  unit(z);
  const double level_up[3] = {0.0, 1.0, 0.0};
  double x[3], y[3];
  cross(level_up, z, x);
  unit(x);
  cross(z, x, y);
  // A z-up model in the y-up frame: its z is that frame's y, its y the
  // frame's -z (its front, -y, faces the viewer's front).
  const double *axes[3] = {x, y, z};
  for (int r = 0; r < 3; ++r) {
    const double *a = axes[r];
    double *row = &f.turn[3 * r];
    if (up == UP_Z) {
      row[0] = a[0];
      row[1] = -a[2];
      row[2] = a[1];
    } else {
      row[0] = a[0];
      row[1] = a[1];
      row[2] = a[2];
    }
  }

  // The box's outline along each picture axis: its corners reach the sum
  // of the half sides along that axis's row. A box across the whole range
  // of doubles reaches past it, and is measured in quarters instead; any
  // other keeps the last digits of its half sides, which a quarter of a
  // tiny one would lose.
  double part = 1.0, reach[3];
  for (;;) {
    for (int r = 0; r < 3; ++r)
      reach[r] = std::fabs(f.turn[3 * r]) * (half[0] * part) +
                 std::fabs(f.turn[3 * r + 1]) * (half[1] * part) +
                 std::fabs(f.turn[3 * r + 2]) * (half[2] * part);
    if (part < 1.0 || (std::isfinite(reach[0]) && std::isfinite(reach[1]) &&
                       std::isfinite(reach[2])))
      break;
    part = 0.25;
  }
  const double across = std::fmax(reach[0], reach[1]);
  // A single point: any scale shows it at the centre.
  f.scale = across > 0.0 ? thumbnail_fill * part / across : 1.0;
  // The points are scaled in double precision before single precision
  // sees them, so only a scale past the doubles' range is too much.
  if (!std::isfinite(f.scale))
    return false;
  // A little room in front and behind, so that no face on the box's own
  // front or back is cut by the near or far plane.
  f.depth = reach[2] * f.scale / part * 1.01 + 0.01;
  *fit = f;
  return true;
}

bool fit_outline(thumbnail_fit *fit, const double outline[6]) {
  double mid[3], half[3];
  for (int a = 0; a < 3; ++a) {
    mid[a] = outline[2 * a] / 2 + outline[2 * a + 1] / 2;
    half[a] = outline[2 * a] / 2 - outline[2 * a + 1] / 2;
    if (!std::isfinite(mid[a]) || !(half[a] >= 0.0))
      return false;
  }
  const double across = std::fmax(half[0], half[1]);
  const double by = across > 0.0 ? thumbnail_fill / across : 1.0;
  const double scale = fit->scale * by;
  if (!std::isfinite(by) || !std::isfinite(scale) || scale == 0.0)
    return false;
  fit->scale = scale;
  for (int a = 0; a < 3; ++a)
    fit->shift[a] = (fit->shift[a] + mid[a]) * by;
  fit->depth = half[2] * by * 1.01 + 0.01;
  return true;
}

void fit_offset(const thumbnail_fit &fit, double x, double y, double z,
                double out[3]) {
  // The centre is taken off in halves, as the fit took the half sides: so a
  // box across the whole range of doubles neither overflows nor loses the
  // digits of a model far from its origin. Scaled before it is doubled,
  // since the scale of a tiny box may be past half the doubles' range.
  out[0] = (x / 2 - fit.centre[0] / 2) * fit.scale * 2;
  out[1] = (y / 2 - fit.centre[1] / 2) * fit.scale * 2;
  out[2] = (z / 2 - fit.centre[2] / 2) * fit.scale * 2;
}

void fit_point(const thumbnail_fit &fit, double x, double y, double z,
               double out[3]) {
  double d[3];
  fit_offset(fit, x, y, z, d);
  for (int r = 0; r < 3; ++r)
    out[r] = fit.turn[3 * r] * d[0] + fit.turn[3 * r + 1] * d[1] +
             fit.turn[3 * r + 2] * d[2] - fit.shift[r];
}
