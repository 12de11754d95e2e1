// SPDX-License-Identifier: MIT
// What the copy in memory of a pipe or a compressed file keeps of an OBJ
// text: the lines keep their places, but of a line no pass reads only its
// newline is kept, so a line that never ends takes no room unless it is
// read. Internal to the reader.
#pragma once

#include <cstddef>

#include "model/bytes_in/file_reading.h"
#include "normals/fast_paths.h"

MESHLARK_BEGIN_NAMESPACE

// The copy keeps the text's first line as it stands, its byte-order mark
// included, up to this many bytes past the mark, whatever its kind: the
// reader looks at the start of a text, copied or not, for what it tells of
// the whole, such as line ends of another system.
inline const size_t copied_head = 4096;

// The line filter of one copy, from the text's start. Of a line no pass
// reads (a comment, a "vt" line, an unknown kind) only the newline is kept,
// of an indented one a blank and the letter after its white space; the
// first line is kept as it stands up to copied_head bytes. Each line's kind
// is kind_of_line's, as the passes tell it.
struct line_filter {
  size_t head_left = copied_head;  // of the first line still to keep whole
  bool muted = false;  // the filter keeps nothing: the first line has it
  // Where the filter stands in the current line.
  enum { LINE_START, AFTER_V, KEEP, INDENT, DROP } at = LINE_START;
};

// The copy_filter for copy_to_memory that keeps what *f says of the text.
copy_filter filter_of_lines(line_filter *f);

MESHLARK_END_NAMESPACE
