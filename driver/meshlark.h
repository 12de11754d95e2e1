// The program's entry: an empty bounding box, the model read, the viewer.
#pragma once

// Sets the box to its empty start values: -100000 for the three maxima and
// 100000 for the three minima. Finite on purpose: the first vertex, measured
// against them, sets both ends of every axis.
void init_bounding_box(double *xmax, double *xmin, double *ymax, double *ymin,
                       double *zmax, double *zmin);
