// SPDX-License-Identifier: MIT
// The counting pass: the kinds of a file's lines, counted over its mapped
// text or the blocks read from it. Internal to the reader.
#pragma once

#include "model/bytes_in/file_lines.h"
#include "model/obj_grammar/line_kinds.h"
#include "normals/fast_paths.h"

MESHLARK_BEGIN_NAMESPACE

// Counts into *n the kinds of the lines that each_line_of would give of the
// open file fd, reading through block (of block_size bytes) when the file
// is not mapped.
pass_end count_kinds_of(int fd, char *block, line_kinds *n);

MESHLARK_END_NAMESPACE
