// SPDX-License-Identifier: MIT
// The program's entry: an empty bounding box, the model read, the viewer.
#pragma once

// Sets the box to its empty start values: -100000 for the three maxima and
// 100000 for the three minima. Finite on purpose: a first vertex within
// ±100000, measured against them, sets both ends of each axis; one beyond
// sets only the end it passes, and the other keeps its start value.
void init_bounding_box(double *xmax, double *xmin, double *ymax, double *ymin,
                       double *zmax, double *zmin);
