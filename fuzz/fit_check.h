// SPDX-License-Identifier: MIT
// The thumbnail's fit tried on boxes of every kind: the fit target's check,
// which the viewer's unit tests run on a table of boxes as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "viewer/thumbnail_fit.h"

// Whether the fit of the box (xmax, xmin, ymax, ymin, zmax, zmin) with up
// axis up holds. When fit_thumbnail takes the box, every number of the fit
// is finite, the box's corners land inside the picture, within nine tenths
// of its half width, and within the depth, and the points handed to single
// precision are finite there; fit_outline, given the corners' outline, then
// takes it, and the corners land inside again, centred, the larger side
// reaching nine tenths of the way to the edge. Either refuses only a box
// that is not finite, has no vertex in it or is too small for a double's
// scale. *what says what failed.
bool thumbnail_fit_holds(const double box[6], up_axis up, std::string *what);

// The fuzz target's check: a box made from the input (each axis as raw
// doubles, as a decimal centre and extent, flat, or a unit in the last place
// wide) and an up axis, aborting with a message when the fit does not hold.
int check_thumbnail_fit(const uint8_t *data, size_t size);
