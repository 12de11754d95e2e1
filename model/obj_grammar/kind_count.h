// SPDX-License-Identifier: MIT
// The counting pass: the kinds of a file's lines, counted over its mapped
// text or the blocks read from it. Internal to the reader.
#pragma once

#include "model/bytes_in/file_lines.h"
#include "model/obj_grammar/line_kinds.h"
#include "normals/fast_paths.h"

MESHLARK_BEGIN_NAMESPACE

// The most parts a mapped text is counted in.
inline const int most_kind_parts = 64;

// The parts a mapped text of moderate size or more is counted in, on
// threads at once: the lines of part k start in [from[k], from[k + 1]),
// offsets into the text cut at line starts, and n[k] counts them. So a
// filling pass can fill each part's records at their place at once.
struct kind_parts {
  int count;    // 0: counted whole
  int threads;  // the threads that take the parts in turn
  long long from[most_kind_parts + 1];
  line_kinds n[most_kind_parts];
};

// Counts into *n the kinds of the lines that each_line_of would give of the
// open file fd, reading through block (of block_size bytes) when the file
// is not mapped; into *parts the parts it was counted in.
pass_end count_kinds_of(int fd, char *block, line_kinds *n, kind_parts *parts);

MESHLARK_END_NAMESPACE
