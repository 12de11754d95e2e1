// SPDX-License-Identifier: MIT
// The fix-ups of the records after the second pass, for the few files that
// need them. Internal to the reader.
#pragma once

#include "model/obj_reader/reader_tools.h"
#include "normals/fast_paths.h"

MESHLARK_BEGIN_NAMESPACE

// Normal generation fed again from the finished records, in file order
// with the same resets, and normalized with scale: for a file whose faces
// named a vertex before its line, so that generation sees that vertex where
// it stands.
void feed_normals_again(const model_records &m, bool scale);

// Each face brought to the layout the normals flag tells the renderer, in
// a file without normal lines that mixes faces with and without texture
// numbers.
void bring_faces_to_flag(const model_records &m);

MESHLARK_END_NAMESPACE
