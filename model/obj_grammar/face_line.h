// SPDX-License-Identifier: MIT
// One face line into one face record: the corner forms, the resolution of
// the numbers and the feeding of normal generation. Internal to the reader;
// the tests drive it directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/records/blocks.h"
#include "model/mesh.h"
#include "normals/fast_paths.h"

MESHLARK_BEGIN_NAMESPACE

// The corner forms; all corners of a line share one.
enum corner_form {
  FORM_NONE = 0,               // a line without any corner
  FORM_VERTEX,                 // 12
  FORM_VERTEX_TEXTURE,         // 12/5
  FORM_VERTEX_NORMAL,          // 12//7
  FORM_VERTEX_TEXTURE_NORMAL,  // 12/5/7
};

// One corner of the line being read, as array indices (normal -1: none).
struct face_corner {
  int vertex;
  int normal;
};

// What the face-line step reads of the reader's state and what it leaves
// there for the next line and for the end of the reading.
struct face_context {
  vert_struct *vertices;   // the vertex array, at its full size
  int num_vert;            // vertex lines of the whole file
  vert_struct *nvertices;  // the normal array
  int num_nvert;           // normal lines of the whole file; 0: generated
  int vertices_read;       // vertex lines read so far
  bool feed_normals;       // feed generation while reading
  bool forward_reference;  // a fed corner named a vertex not read yet
  // Set when a vertex (or a normal) number counted from the end of its list
  // (0 or negative) was read; cleared by the reader.
  bool relative_vertex;
  bool relative_normal;
  // The form flags of the last face line: v//n, texture numbers (v/t and
  // v/t/n), v/t/n.
  int normal;
  int texture;
  int normal_and_texture;
  // The line's memory may be read up to here, in whole words (nothing past
  // its end is taken); nullptr: up to the line's end.
  const char *text_limit;
  corner_arena arena;
  // Scratch for the line being read: its first corner_count entries.
  std::vector<face_corner> corners;
  size_t corner_count;
};

// Why a face line was read other than as written.
enum face_issue_kind {
  FACE_FINE,
  FACE_NORMALS_IGNORED,      // normal numbers, but the file has no normals
  FACE_VERTEX_OUT_OF_RANGE,  // the face is left without corners
  FACE_NORMAL_OUT_OF_RANGE,  // likewise
  FACE_BAD_CORNER,           // a corner of none of the four forms; likewise
  FACE_MIXED_FORMS,          // a corner of another form than the first
  FACE_TOO_MANY_CORNERS,     // more than an int counts; likewise
  FACE_NO_MEMORY,            // no room for the corners: reading must stop
};

// The issue, with the number or corner it concerns: text points into the
// line and has length characters.
struct face_issue {
  face_issue_kind kind;
  const char *text;
  size_t length;
};

// Prepares a context for the face lines of one file: the two arrays at
// their full size with the counts of the first pass, nothing read yet, form
// flags clear, generation fed when the file has no normal lines.
void start_face_context(face_context *ctx, vert_struct *vertices, int num_vert,
                        vert_struct *nvertices, int num_nvert);

// Fills *face from one face line [line, end), whose first character is its
// kind letter "f", "t" or "q", and sets the context's form flags. An "f" or
// "t" line first resets the strip of normal generation. A corner is a run of
// characters between white space; one without digits is stepped over. The
// face gets room for two pointers per corner from the context's arena. A
// line with a bad or out-of-range corner gets num 0 and index nullptr, and
// feeds no corner. The colour is not touched.
face_issue read_face_line(const char *line, const char *end, face_struct *face,
                          face_context *ctx);

// What the reference and the fast path share; inline, as the fast path
// calls them for every corner and every line.

// A number names entry number-1 when positive; 0 and negative numbers count
// back from the end of the whole file's list (0 and -1 both the last one),
// and set *relative. -1 when that entry is not in the list.
inline int resolve_number(int64_t number, int count, bool *relative) {
  if (__builtin_expect(number <= 0, 0)) {
    *relative = true;
  }
  int64_t i = number > 0    ? number - 1
              : number == 0 ? count - 1
                            : count + number;
  return i >= 0 && i < count ? int(i) : -1;
}

// Sets the context's form flags for a line of the given form.
inline void set_form_flags(face_context *ctx, corner_form form) {
  ctx->normal = form == FORM_VERTEX_NORMAL;
  ctx->texture =
      form == FORM_VERTEX_TEXTURE || form == FORM_VERTEX_TEXTURE_NORMAL;
  ctx->normal_and_texture = form == FORM_VERTEX_TEXTURE_NORMAL;
}

// The fast path (face_line_fast.cpp): reads the line into *face as the
// reference would, kind and reset set already, when it is one the reference
// reads without a warning; false, with nothing changed, for every other
// line, which is then the reference's.
bool read_face_fast(const char *line, const char *end, face_struct *face,
                    face_context *ctx);

MESHLARK_END_NAMESPACE
