// SPDX-License-Identifier: MIT
// The thumbnail's view of a model: a three-quarter view of its box, fitted
// into the picture. Plain arithmetic, no GL.
#pragma once

// Which of the model's axes points up: y in most formats, z in STL.
enum up_axis { UP_Y, UP_Z };

// How a model point becomes a point of the picture, in double precision:
// the picture spans -1 to 1 across and up, its z grows towards the viewer.
struct thumbnail_fit {
  double centre[3];  // the box's centre, taken off every point first
  double scale;      // model units to picture units, the same on every axis
  double turn[9];    // rows: the picture's x, y and z axes in model axes
  double shift[3];   // taken off the turned point: the outline's centre
  double depth;      // the box lies within -depth to depth along z
};

// Fits box (xmax, xmin, ymax, ymin, zmax, zmin, each max >= min) seen from
// the front, the model's left and above, about along (-1, -0.5, -1) with up
// the model's up axis: the box's corners all land within nine tenths of the
// picture's half width of its centre. False when the box is not finite or
// too small or too large to draw in single precision; *fit is then unset.
bool fit_thumbnail(const double box[6], up_axis up, thumbnail_fit *fit);

// Narrows a fit to what is drawn: outline (xmax, xmin, ymax, ymin, zmax,
// zmin) is the box of the picture points that *fit gives for the drawn
// vertices, which then land within nine tenths of the half width of the
// picture's centre, centred. False, with *fit unchanged, when the outline
// is not finite or the new scale is past the doubles' range.
bool fit_outline(thumbnail_fit *fit, const double outline[6]);

// The picture point of the model point (x, y, z) under fit, into out[3].
void fit_point(const thumbnail_fit &fit, double x, double y, double z,
               double out[3]);

// The same point before the turn: centred and scaled in the model's axes,
// small enough for single precision, for GL to turn with its normal.
void fit_offset(const thumbnail_fit &fit, double x, double y, double z,
                double out[3]);
