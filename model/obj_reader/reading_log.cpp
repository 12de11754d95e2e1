// SPDX-License-Identifier: MIT
// The messages of one reading.
#include "model/obj_reader/reading_log.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

MESHLARK_BEGIN_NAMESPACE

static const long long shown_warnings = 10;

void warn(reading_log *r, long long line, const char *format, ...) {
  if (r->messages != nullptr && r->warnings < shown_warnings) {
    std::fprintf(r->messages, "meshlark: %s:%lld: ", r->shown_name, line);
    va_list args;
    va_start(args, format);
    std::vfprintf(r->messages, format, args);
    va_end(args);
    std::fputc('\n', r->messages);
  }
  r->warnings++;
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
  if (r->failure[0] == '\0') {
    va_start(args, format);
    std::vsnprintf(r->failure, sizeof r->failure, format, args);
    va_end(args);
  }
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
  const model_shape &s = r->shape;
  if (s.empty_file) {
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

// The view shows model z from -255 to 145 in the first picture: the depth
// range of the projection, -200 to 200, less the move of 55 towards the
// viewer; z is never scaled by the fit.
static const double view_near_z = 145.0;
static const double view_far_z = -255.0;

// The scale at which the fit takes a box reaching x and y from the origin
// to 80 across or 120 up and down, whichever comes first; infinite for a
// box of no extent.
static double fit_for(double x, double y) {
  return std::fmin(x > 0 ? 80.0 / x : HUGE_VAL, y > 0 ? 120.0 / y : HUGE_VAL);
}

// Where the fitted box may leave the picture empty, cut or a speck: far
// from the origin the fit starts from, deeper than the view, or flat and
// seen edge-on.
static void tell_box(reading_log *r) {
  const double *b = r->shape.box;
  double across = b[0] - b[1], high = b[2] - b[3], deep = b[4] - b[5];
  // Far: drawn at under a quarter of the size a box of its extent about the
  // origin would get (a box with a corner at the origin gets half; one as
  // far from the origin as it is wide, a quarter).
  double scale = fit_for(std::fmax(std::fabs(b[0]), std::fabs(b[1])),
                         std::fmax(std::fabs(b[2]), std::fabs(b[3])));
  double centred = fit_for(across / 2, high / 2);
  if (scale < centred / 4) {
    tell(r,
         "the model lies far from its origin (x %g to %g, y %g to %g) and "
         "is drawn small: the view is fitted from the origin",
         b[1], b[0], b[3], b[2]);
  }
  if (b[5] < view_far_z || b[4] > view_near_z) {
    tell(r,
         "the model is deeper than the view (z %g to %g; the view shows "
         "z from about %g to %g, and depth is not scaled): parts of it "
         "are cut off",
         b[5], b[4], view_far_z, view_near_z);
  }
  // Thin across or up and down but not in depth: the first picture looks
  // along the model's plane. A model thin in depth as well is a rod, which
  // no turn widens.
  double largest = std::fmax(std::fmax(across, high), deep);
  bool thin_x = across < largest / 20, thin_y = high < largest / 20;
  if ((thin_x || thin_y) && !(deep < largest / 20)) {
    if (thin_x && thin_y) {
      tell(r,
           "the model is thin in x and y (%g and %g, against %g in z) and "
           "seen end-on: the first picture is a dot or nothing; the arrow "
           "keys turn it",
           across, high, deep);
    } else {
      tell(r,
           "the model is flat in %s (%g, against %g) and seen edge-on: the "
           "first picture is a line or nothing; the arrow keys turn it",
           thin_x ? "x" : "y", thin_x ? across : high, largest);
    }
  }
}

void close_warnings(reading_log *r) {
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
  if (r->nothing_to_draw) {
    tell_nothing_to_draw(r);
  } else if (s.lines_and_points > 0) {
    tell(r, "%lld line (\"l\") and point (\"p\") element%s not drawn",
         s.lines_and_points, s.lines_and_points == 1 ? " is" : "s are");
  }
  if (r->beyond_scale != nullptr) {
    tell(r, "the model is too %s to draw at this scale", r->beyond_scale);
  }
  if (s.no_area) {
    tell(r, "no face has an area: the corners of each lie on one line");
  }
  if (s.drawable) {
    tell_box(r);
  }
}

quoted quote(const char *p, size_t n) {
  quoted q;
  size_t shown = escape_text(p, n, 40, q.text);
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
