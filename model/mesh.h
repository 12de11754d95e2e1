// SPDX-License-Identifier: MIT
// The in-memory records of one model (declared in normals/records.h, below
// the reader and normal generation, which both use them) and the reader
// that builds them.
#pragma once

#include "normals/fast_paths.h"
#include "normals/records.h"

MESHLARK_BEGIN_NAMESPACE

// Reads the model file argv[argc-1] in two passes and returns its face array,
// one record per face line in file order. Writes the face count through
// num_f and the normals flag through norms, and widens the bounding box in
// place with every vertex line. A face line with a number outside its list
// or a malformed corner becomes a face with num 0, and a coordinate that is
// not finite reads as 0, each with a warning "meshlark: FILE:LINE: ..." on
// standard error (the first 10, then their count). A file that cannot be
// read ("Error in the file name" on standard output), or that changes
// between the passes, ends the program with status 1. The records are
// allocated once and live until the process ends. An STL or PLY file, told
// by its content (model/formats.h), is read by its own reader into the
// same records: every facet or face a polygon in the pair layout.
face_struct *readobj(int argc, char **argv, int *num_f, int *norms,
                     double *xmax, double *xmin, double *ymax, double *ymin,
                     double *zmax, double *zmin);

// The empty box's start values: -empty_box_start for the three maxima and
// empty_box_start for the three minima. Finite on purpose: a first vertex
// within ±empty_box_start, measured against them, sets both ends of each
// axis; one beyond sets only the end it passes, and the other keeps its
// start value.
inline constexpr double empty_box_start = 100000.0;

// Sets the box to its empty start values.
void init_bounding_box(double *xmax, double *xmin, double *ymax, double *ymin,
                       double *zmax, double *zmin);

// Widens the box to take in (x, y, z). Strict comparisons; the two tests of
// an axis are independent (see empty_box_start).
void save_bounding_box(double x, double y, double z, double *xmax, double *xmin,
                       double *ymax, double *ymin, double *zmax, double *zmin);

MESHLARK_END_NAMESPACE
