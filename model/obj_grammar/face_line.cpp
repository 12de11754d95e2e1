// SPDX-License-Identifier: MIT
// The face-line step: the tokenizer, which reads a face line once, corner
// by corner, checks every corner against the form of the first and
// resolves and range-checks its numbers; the reference reader, which then
// writes the record and feeds normal generation; and the dispatch, which
// lets the fast path (face_line_fast.cpp) take the lines it can.
#include "model/obj_grammar/face_line.h"

#include <climits>
#include <cstdint>
#include <new>

#include "model/obj_grammar/numbers.h"
#include "normals/fast_paths.h"
#include "normals/normal.h"

MESHLARK_BEGIN_NAMESPACE

void start_face_context(face_context *ctx, vert_struct *vertices, int num_vert,
                        vert_struct *nvertices, int num_nvert) {
  ctx->vertices = vertices;
  ctx->num_vert = num_vert;
  ctx->nvertices = nvertices;
  ctx->num_nvert = num_nvert;
  ctx->vertices_read = 0;
  ctx->feed_normals = num_nvert == 0;
  ctx->forward_reference = false;
  ctx->relative_vertex = false;
  ctx->relative_normal = false;
  ctx->text_limit = nullptr;
  ctx->normal = 0;
  ctx->texture = 0;
  ctx->normal_and_texture = 0;
  start_arena(&ctx->arena);
  ctx->corner_count = 0;
}

// Reads an optional minus sign and decimal digits. The magnitude stops
// growing past INT_MAX, which keeps a too large number out of every range
// without overflow. nullptr when no digit is there.
static const char *read_integer(const char *p, const char *end,
                                int64_t *value) {
  bool negative = p < end && *p == '-';
  p += negative;
  if (p == end || !is_digit(*p)) {
    return nullptr;
  }
  uint64_t v = 0;
  for (; p < end && is_digit(*p); p++) {
    if (v <= INT_MAX) {
      v = v * 10 + unsigned(*p - '0');
    }
  }
  *value = negative ? -int64_t(v) : int64_t(v);
  return p;
}

static bool ends_corner(const char *p, const char *end) {
  return p == end || is_blank(*p);
}

// The numbers of one corner as written, with where they stand in the line.
struct corner_text {
  int64_t vertex;
  int64_t normal;
  const char *vertex_end;
  const char *normal_begin;
  const char *normal_end;
};

// Reads one corner at p (not white space) into *c; returns its form, or
// FORM_NONE when the characters up to the next white space are of none of
// the four forms. *next is where the corner ends.
static corner_form read_corner(const char *p, const char *end, corner_text *c,
                               const char **next) {
  int64_t texture = 0;
  const char *q = read_integer(p, end, &c->vertex);
  if (q != nullptr) {
    c->vertex_end = q;
    if (ends_corner(q, end)) {
      *next = q;
      return FORM_VERTEX;
    }
    if (*q == '/') {
      bool no_texture = q + 1 < end && q[1] == '/';
      const char *r = no_texture ? q + 1 : read_integer(q + 1, end, &texture);
      if (r != nullptr) {
        if (!no_texture && ends_corner(r, end)) {
          *next = r;
          return FORM_VERTEX_TEXTURE;
        }
        if (*r == '/') {
          c->normal_begin = r + 1;
          const char *s = read_integer(r + 1, end, &c->normal);
          if (s != nullptr && ends_corner(s, end)) {
            c->normal_end = s;
            *next = s;
            return no_texture ? FORM_VERTEX_NORMAL : FORM_VERTEX_TEXTURE_NORMAL;
          }
        }
      }
    }
  }
  while (p < end && !is_blank(*p)) {
    p++;
  }
  *next = p;
  return FORM_NONE;
}

static bool has_digit(const char *p, const char *end) {
  for (; p < end; p++) {
    if (is_digit(*p)) {
      return true;
    }
  }
  return false;
}

// Reads every corner of the line into ctx->corners, or stops at the first
// corner that empties the face and says why.
static face_issue read_corners(const char *p, const char *end,
                               face_context *ctx, corner_form *line_form) {
  corner_form form = FORM_NONE;
  bool with_normals = ctx->num_nvert > 0;
  for (;;) {
    while (p < end && is_blank(*p)) {
      p++;
    }
    if (p == end) {
      break;
    }
    const char *corner = p;
    corner_text c = {0, 0, nullptr, nullptr, nullptr};
    corner_form f = read_corner(corner, end, &c, &p);
    if (f == FORM_NONE) {
      if (!has_digit(corner, p)) {
        continue;  // no number in it: stepped over, like a stray "#"
      }
      return {FACE_BAD_CORNER, corner, size_t(p - corner)};
    }
    if (form == FORM_NONE) {
      form = f;
      set_form_flags(ctx, form);
    } else if (f != form) {
      return {FACE_MIXED_FORMS, corner, size_t(p - corner)};
    }
    int vertex = resolve_number(c.vertex, ctx->num_vert, &ctx->relative_vertex);
    if (vertex < 0) {
      return {FACE_VERTEX_OUT_OF_RANGE, corner, size_t(c.vertex_end - corner)};
    }
    int normal = -1;
    if (with_normals &&
        (f == FORM_VERTEX_NORMAL || f == FORM_VERTEX_TEXTURE_NORMAL)) {
      normal = resolve_number(c.normal, ctx->num_nvert, &ctx->relative_normal);
      if (normal < 0) {
        return {FACE_NORMAL_OUT_OF_RANGE, c.normal_begin,
                size_t(c.normal_end - c.normal_begin)};
      }
    }
    // The limit is checked before a corner is stored, so that a line of
    // millions of corners fails at once rather than after storing them all.
    if (ctx->corner_count == size_t(INT_MAX / 2)) {
      return {FACE_TOO_MANY_CORNERS, nullptr, 0};
    }
    if (ctx->corner_count == ctx->corners.size()) {
      try {
        ctx->corners.resize(2 * ctx->corners.size() + 64);
      } catch (const std::bad_alloc &) {
        return {FACE_NO_MEMORY, nullptr, 0};
      }
    }
    face_corner &slot = ctx->corners[ctx->corner_count++];
    slot.vertex = vertex;
    slot.normal = normal;
  }
  *line_form = form;
  if (!with_normals &&
      (form == FORM_VERTEX_NORMAL || form == FORM_VERTEX_TEXTURE_NORMAL)) {
    return {FACE_NORMALS_IGNORED, nullptr, 0};
  }
  return {FACE_FINE, nullptr, 0};
}

// Feeds the corners of a vertex-form face to normal generation, until one
// names a vertex whose line has not been read yet: the reader then feeds
// every face again after the last line.
static void feed_corners(face_context *ctx) {
  for (size_t i = 0; i < ctx->corner_count; i++) {
    const face_corner &c = ctx->corners[i];
    if (c.vertex >= ctx->vertices_read) {
      ctx->forward_reference = true;
      ctx->feed_normals = false;
      return;
    }
    const vert_struct &v = ctx->vertices[c.vertex];
    normal_triangle(c.vertex, v.x, v.y, v.z, ctx->nvertices);
  }
}

// The reference: any face line, every corner checked, with the reason when
// the face is emptied or read other than as written. The kind and the reset
// of the strip are set already. Out of line, so the fast path's common short
// line pays nothing for it.
__attribute__((noinline)) static face_issue
read_face_reference(const char *line, const char *end, face_struct *face,
                    face_context *ctx) {
  face->num = 0;
  face->index = nullptr;
  set_form_flags(ctx, FORM_NONE);
  ctx->corner_count = 0;

  corner_form form = FORM_NONE;
  face_issue issue = read_corners(line + 1, end, ctx, &form);
  if (issue.kind != FACE_FINE && issue.kind != FACE_NORMALS_IGNORED) {
    return issue;
  }
  size_t k = ctx->corner_count;
  if (k == 0) {
    return issue;
  }
  vert_struct **index = carve_corners(&ctx->arena, 2 * k);
  if (index == nullptr) {
    return {FACE_NO_MEMORY, nullptr, 0};
  }
  face->index = index;
  const face_corner *c = ctx->corners.data();
  vert_struct *v = ctx->vertices;
  vert_struct *n = ctx->nvertices;
  if (ctx->num_nvert > 0) {
    // Pair layout; the forms without normal numbers light every corner with
    // the file's first normal.
    bool named =
        form == FORM_VERTEX_NORMAL || form == FORM_VERTEX_TEXTURE_NORMAL;
    for (size_t i = 0; i < k; i++) {
      index[2 * i] = named ? &n[c[i].normal] : &n[0];
      index[2 * i + 1] = &v[c[i].vertex];
    }
    face->num = int(2 * k);
  } else if (form == FORM_VERTEX || form == FORM_VERTEX_NORMAL) {
    // Pair layout with the generated normal of each corner's vertex.
    for (size_t i = 0; i < k; i++) {
      index[2 * i] = &n[c[i].vertex];
      index[2 * i + 1] = &v[c[i].vertex];
    }
    face->num = int(2 * k);
    if (ctx->feed_normals) {
      feed_corners(ctx);
    }
  } else {
    // Texture numbers and no normals: the vertex-only layout.
    for (size_t i = 0; i < k; i++) {
      index[i] = &v[c[i].vertex];
    }
    face->num = int(k);
  }
  return issue;
}

face_issue read_face_line(const char *line, const char *end, face_struct *face,
                          face_context *ctx) {
  // Every kind but "q" starts a new strip (the corners of a "q" line
  // continue it); the reset is done by the line's feeding, if it feeds.
  char kind = *line;
  if (kind == 'q') {
    face->tri_strip = 2;
  } else {
    face->tri_strip = kind == 't' ? 1 : 0;
    normal_defer_reset();
  }
#if MESHLARK_FAST_PATHS
  if (read_face_fast(line, end, face, ctx)) {
    return {FACE_FINE, nullptr, 0};
  }
#endif
  return read_face_reference(line, end, face, ctx);
}

MESHLARK_END_NAMESPACE
