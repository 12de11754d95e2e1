// SPDX-License-Identifier: MIT
// The messages of one reading: its warnings, which name the file and the
// line, and what is told once of the whole file and model after the
// second pass. Internal to the reader.
#pragma once

#include <cstddef>
#include <cstdio>

#include "model/obj_reader/escape.h"
#include "model/obj_grammar/face_line.h"
#include "model/obj_reader/reader_tools.h"
#include "normals/fast_paths.h"

MESHLARK_BEGIN_NAMESPACE

// What is told of the whole model, from the counts of the two passes: why
// the first picture may be empty. What the view makes of the box is the
// program's to tell.
struct model_shape {
  bool empty_file;
  bool lone_carriage_returns;  // the first lines run together
  long long vertex_lines;
  long long face_lines;
  long long lines_and_points;  // "l" and "p" elements, never drawn
  bool drawable;               // some face has corners, and there are vertices
  bool no_area;                // every face's corners on one line
  // A reader of another format: why nothing is drawn, in its words (after
  // "nothing to draw: "); empty: the OBJ reader's.
  char nothing[96];
};

// One reading's messages: warnings name the file and line; after the first
// few only their count is kept, and one closing line gives it.
struct reading_log {
  const char *fname;
  const char *shown_name;  // fname, escaped
  FILE *messages;
  long long warnings;
  // Said of the whole model after the warnings, however many there were.
  bool nothing_to_draw;
  model_shape shape;           // what else the first picture shows or hides
  char failure[failure_room];  // why the reading failed, or empty
};

// A warning on line of the file, "meshlark: FILE:LINE: ..."; after the
// first few only counted.
__attribute__((format(printf, 3, 4))) void warn(reading_log *r, long long line,
                                                const char *format, ...);

// A warning at a place of a binary file, "meshlark: FILE: PLACE NUMBER: ..."
// (PLACE alone when number is negative, nothing when place is nullptr);
// counted with the others.
__attribute__((format(printf, 4, 5))) void warn_at(reading_log *r,
                                                   const char *place,
                                                   long long number,
                                                   const char *format, ...);

// The reading's failure, "meshlark: FILE: why"; the first why is kept in
// r->failure for the caller.
__attribute__((format(printf, 2, 3))) void fail(reading_log *r,
                                                const char *format, ...);

// A word on the whole file or model, "meshlark: FILE: ...": not a failure.
__attribute__((format(printf, 2, 3))) void tell(reading_log *r,
                                                const char *format, ...);

// After the second pass: the count of the warnings not shown, then what is
// told of the whole model (r->shape, nothing_to_draw).
void close_warnings(reading_log *r);

// A piece of the file's text for a message: at most 40 bytes, escaped.
struct quoted {
  char text[escaped_room(40) + 3];
};

quoted quote(const char *p, size_t n);

// The warning for a face line that was not read as written.
void report_face(reading_log *r, long long line, const face_issue &issue,
                 const face_context &ctx);

MESHLARK_END_NAMESPACE
