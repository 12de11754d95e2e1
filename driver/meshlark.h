// SPDX-License-Identifier: MIT
// The program's entry (an empty bounding box, the model read, the viewer)
// and what the thumbnailer shares with it.
#pragma once

// Sets the box to its empty start values: -100000 for the three maxima and
// 100000 for the three minima. Finite on purpose: a first vertex within
// ±100000, measured against them, sets both ends of each axis; one beyond
// sets only the end it passes, and the other keeps its start value.
void init_bounding_box(double *xmax, double *xmin, double *ymax, double *ymin,
                       double *zmax, double *zmin);

// Opens /dev/null on whichever of descriptors 0, 1 and 2 is closed. A closed
// one would otherwise be the next file opened (the X connection, a picture)
// and a timing line, a message or the GL library's words would be written
// into it. False when one cannot be opened.
bool open_standard_streams();
