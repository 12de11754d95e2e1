// SPDX-License-Identifier: MIT
// The messages of one reading.
#include "model/obj_reader/reading_log.h"

#include <cstdarg>
#include <cstring>

// Turns what a reading finds into lines on r->messages and keeps the count and the failure text
// for the caller. Warnings pass one gate that counts them and lets the first ten print; failures
// and words on the whole file go through vtell, which has no such cap. With messages null nothing
// is printed, but warnings are still counted and the failure is still stored. close_warnings comes
// last, since it reads the final count and the shape that the passes filled in.
MESHLARK_BEGIN_NAMESPACE

static const long long shown_warnings = 10;

// A warning after its prefix (the file and the place, already printed);
// after the first few only counted.
static bool warning_shown(reading_log *r) {
  // The count is tested before it is raised: the tenth warning sees 9 and prints, the eleventh
  // sees 10 and is only counted.
  bool shown = r->messages != nullptr && r->warnings < shown_warnings;
  r->warnings++;
  return shown;
}

// Writes to r->messages without a null test, so it may run only after warning_shown has returned
// true.
static void print_rest(reading_log *r, const char *format, va_list args) {
  std::vfprintf(r->messages, format, args);
  std::fputc('\n', r->messages);
}

void warn(reading_log *r, long long line, const char *format, ...) {
  if (warning_shown(r)) {
    std::fprintf(r->messages, "meshlark: %s:%lld: ", r->shown_name, line);
    va_list args;
    va_start(args, format);
    print_rest(r, format, args);
    va_end(args);
  }
}

void warn_at(reading_log *r, const char *place, long long number,
             const char *format, ...) {
  if (warning_shown(r)) {
    std::fprintf(r->messages, "meshlark: %s: ", r->shown_name);
    // Zero is a valid number and is printed; only a negative one leaves the place standing alone.
    if (place != nullptr && number >= 0) {
      std::fprintf(r->messages, "%s %lld: ", place, number);
    } else if (place != nullptr) {
      std::fprintf(r->messages, "%s: ", place);
    }
    va_list args;
    va_start(args, format);
    print_rest(r, format, args);
    va_end(args);
  }
}

// "meshlark: FILE: " and the words, on a line of their own.
static void vtell(reading_log *r, const char *format, va_list args) {
  if (r->messages != nullptr) {
    std::fprintf(r->messages, "meshlark: %s: ", r->shown_name);
    std::vfprintf(r->messages, format, args);
    std::fputc('\n', r->messages);
  }
}

void fail(reading_log *r, const char *format, ...) {
  va_list args;
  // A later failure is still printed below but does not replace the stored reason. Text longer
  // than the array is cut, with its end kept.
  if (r->failure[0] == '\0') {
    va_start(args, format);
    std::vsnprintf(r->failure, sizeof r->failure, format, args);
    va_end(args);
  }
  // Formatting uses up an argument list, so the second use needs a fresh va_start.
  va_start(args, format);
  vtell(r, format, args);
  va_end(args);
}

void tell(reading_log *r, const char *format, ...) {
  va_list args;
  va_start(args, format);
  vtell(r, format, args);
  va_end(args);
}

// Why nothing is drawn: what the file holds instead of faces with corners.
static void tell_nothing_to_draw(reading_log *r) {
  // The first test that holds gives the only reason. A file with both emptied faces and line
  // elements is therefore told of its faces.
  const model_shape &s = r->shape;
  if (s.nothing[0] != '\0') {
    tell(r, "nothing to draw: %s", s.nothing);
  } else if (s.empty_file) {
    tell(r, "nothing to draw: the file is empty");
  } else if (s.face_lines > 0) {
    tell(r, "nothing to draw: every face is left empty");
  } else if (s.lines_and_points > 0) {
    tell(r,
         "nothing to draw: no faces, only %lld line (\"l\") and point "
         "(\"p\") element%s, which are not drawn",
         s.lines_and_points, s.lines_and_points == 1 ? "" : "s");
  } else if (s.vertex_lines > 0) {
    tell(r, "nothing to draw: %lld vertex line%s but no faces", s.vertex_lines,
         s.vertex_lines == 1 ? "" : "s");
  } else {
    tell(r, "nothing to draw: no vertex or face lines");
  }
}

void close_warnings(reading_log *r) {
  // The gate printed the first ten, so 13 warnings leave 3 to report here.
  if (r->messages != nullptr && r->warnings > shown_warnings) {
    std::fprintf(r->messages, "meshlark: %s: %lld more warnings\n",
                 r->shown_name, r->warnings - shown_warnings);
  }
  const model_shape &s = r->shape;
  if (s.lone_carriage_returns) {
    tell(r,
         "lines end with a carriage return alone (old Mac text) and run "
         "together: only a line feed ends a line");
  }
  // This flag stays false when a reading fails before its model is described, so such a failure is
  // not followed by a reason for an empty picture.
  if (r->nothing_to_draw) {
    tell_nothing_to_draw(r);
  } else if (s.lines_and_points > 0) {
    tell(r, "%lld line (\"l\") and point (\"p\") element%s not drawn",
         s.lines_and_points, s.lines_and_points == 1 ? " is" : "s are");
  }
  if (s.no_area) {
    tell(r, "no face has an area: the corners of each lie on one line");
  }
}

quoted quote(const char *p, size_t n) {
  quoted q;
  size_t shown = escape_text(p, n, 40, q.text);
  // The dots mark text that was cut; quoted::text has three bytes beyond escaped_room(40) for
  // them.
  if (n > shown) {
    std::strcat(q.text, "...");
  }
  return q;
}

void report_face(reading_log *r, long long line, const face_issue &issue,
                 const face_context &ctx) {
  quoted q = quote(issue.text, issue.length);
  switch (issue.kind) {
  case FACE_FINE:
  // The filling pass stops on this kind before it reports anything, and fails the whole reading
  // instead.
  case FACE_NO_MEMORY:
  case FACE_NORMALS_IGNORED:  // told once for the file, with a count
    break;
  case FACE_VERTEX_OUT_OF_RANGE:
    warn(r, line,
         "vertex number %s is out of range (%d vertex lines); "
         "the face is left empty",
         q.text, ctx.num_vert);
    break;
  case FACE_NORMAL_OUT_OF_RANGE:
    warn(r, line,
         "normal number %s is out of range (%d normal lines); "
         "the face is left empty",
         q.text, ctx.num_nvert);
    break;
  case FACE_BAD_CORNER:
    warn(r, line,
         "corner \"%s\" is not of the form v, v/t, v//n or v/t/n; "
         "the face is left empty",
         q.text);
    break;
  case FACE_MIXED_FORMS:
    warn(r, line,
         "corner \"%s\" is not of the form of the first corner; "
         "the face is left empty",
         q.text);
    break;
  case FACE_TOO_MANY_CORNERS:
    warn(r, line, "more corners than a face can hold; the face is left empty");
    break;
  }
}

MESHLARK_END_NAMESPACE
