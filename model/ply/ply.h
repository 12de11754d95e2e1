// SPDX-License-Identifier: MIT
// PLY models, ASCII and binary of either byte order: the vertex element's
// positions, normals and colours, the face element's corner lists, every
// other element and property read past. Internal to the reader.
#pragma once

#include "model/obj_reader/reader_tools.h"
#include "model/obj_reader/reading_log.h"
#include "normals/fast_paths.h"

MESHLARK_BEGIN_NAMESPACE

// Reads the PLY in the open regular file fd, of size bytes, into *m and
// widens box (xmax, xmin, ymax, ymin, zmax, zmin) with every vertex. Each
// face is a polygon in the pair layout: with the file's normals when the
// vertex element has nx, ny and nz, else with normals generated from the
// faces as for an OBJ file without normal lines. A header whose counts need
// more bytes than the file holds is refused before anything is allocated;
// a face with a vertex number out of range is left empty, told; a body cut
// short, or ASCII values that are not numbers, are told once, and what
// comes after is left out.
read_status read_ply(int fd, long long size, reading_log *r, model_records *m,
                     double box[6]);

MESHLARK_END_NAMESPACE
