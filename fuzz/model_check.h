// SPDX-License-Identifier: MIT
// Checks a model the way the renderer will walk it, for the fuzz targets and
// the hostile-corpus loader: every pointer among the first num entries of
// every face lies in the array its place in the layout names, and every
// value read there is finite.
#pragma once

#include <cstdint>
#include <string>

#include "model/obj_reader/reader_tools.h"

// Walks every face of *model, dereferencing each of the first num entries,
// and every vertex and normal entry. True when all is sound; otherwise false
// with the first fault found in *what.
bool check_model(const model_records *model, std::string *what);

// Checks the bounding box a reading left: finite, and either untouched (no
// vertices) or minimum <= maximum on every axis.
bool check_box(const double box[6], int num_vert, std::string *what);

// A hash of everything the renderer can see of *model: kinds, nums, each
// entry as its array and index, and the bits of every vertex and normal. Two
// readings of one file give the same digest.
uint64_t model_digest(const model_records *model);

// Where an entry points: 'V' (vertex array), 'N' (normal array) or 0
// (neither), with the index through *index.
char entry_place(const model_records *model, const vert_struct *entry,
                 long *index);
