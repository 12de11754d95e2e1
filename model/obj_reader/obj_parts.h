// SPDX-License-Identifier: MIT
// The fast path of the OBJ reader's filling pass: a mapped text counted in
// parts (kind_count.h) is filled in the same parts, each on a thread of its
// own, straight into the records at its place. Internal to the reader.
#pragma once

#include "model/bytes_in/file_reading.h"
#include "model/mesh.h"
#include "model/obj_grammar/kind_count.h"
#include "normals/fast_paths.h"

MESHLARK_BEGIN_NAMESPACE

// The records at their final sizes, as the plain filling pass has them
// before its first line, and what the parts leave of a filling they took.
struct obj_parts_fill {
  vert_struct *vertices;
  vert_struct *nvertices;  // the normals, or the generated normals' room
  face_struct *faces;
  int num_vert;
  int num_nvert;  // 0: the normals are generated
  int num_faces;
  // Left when the parts took the filling:
  double box[6];          // widened in file order, from the box given
  int texture;            // the last face line's texture flag (face_context)
  int pair_faces;         // faces with corners, without texture numbers
  int vertex_only_faces;  // and with them
};

// How a filling in parts ended.
enum parts_end {
  PARTS_TAKEN,     // every record filled as the plain pass fills it
  PARTS_DECLINED,  // not taken: the records are as they were, zeroed
  PARTS_SHRUNK,    // the file shrank under a part
};

// Fills the records from the text of the open file fd, mapped again, in the
// parts it was counted in, when every line of every part is one it takes:
// an empty line, one the plain pass ignores, or a vertex, normal or face
// line it reads without a word to tell and without a number counted from
// the end. Anything else declines, and the plain pass reads the file.
parts_end fill_obj_parts(int fd, long long size, const kind_parts &parts,
                         obj_parts_fill *fill);

MESHLARK_END_NAMESPACE
