// SPDX-License-Identifier: MIT
// The fast paths of the face-line step, beside the reference in
// face_line.cpp: a short line classified whole by SSE2 masks, and any other
// line read in one walk. Either takes only lines the reference would read
// without a warning and writes exactly what it would; every other line is
// left to the reference.
#include "normals/fast_paths.h"

#if MESHLARK_FAST_PATHS
#include <climits>
#include <cstdint>
#include <cstring>

#include "model/bytes_in/bytes.h"
#include "model/obj_grammar/digit_words.h"
#include "model/obj_grammar/face_line.h"
#include "model/obj_grammar/numbers.h"
#include "normals/normal.h"

MESHLARK_BEGIN_NAMESPACE

// Reads an optional minus sign and decimal digits, as the reference's
// tokenizer does, eight digits at a time where the memory allows. The
// magnitude stops growing past INT_MAX, which keeps a too large number out
// of every range without overflow. nullptr when no digit is there. The
// memory up to limit may be looked at in whole words.
static inline __attribute__((always_inline)) const char *
read_face_integer(const char *p, const char *end, const char *limit,
                  int64_t *value) {
  bool negative = p < end && *p == '-';
  p += negative;
  if (p == end || !is_digit(*p)) {
    return nullptr;
  }
  // Up to 18 digits cannot overflow; more are rare enough to check each.
  const char *start = p;
  uint64_t v = 0;
  p = add_digits(p, end - p > 18 ? p + 18 : end, limit, &v);
  if (p - start == 18) {
    while (p < end && is_digit(*p)) {
      if (v <= INT_MAX) {
        v = v * 10 + unsigned(*p - '0');
      }
      p++;
    }
  }
  *value = negative ? -int64_t(v) : int64_t(v);
  return p;
}

// The end of every fast reading: the carved room becomes the face, the
// form flags are set and normal generation is fed. all_read: every corner's
// vertex line is known to be read already. with_normals: the file has
// normal lines.
static inline __attribute__((always_inline)) void
finish_fast_face(face_struct *face, face_context *ctx, vert_struct **room,
                 size_t k, corner_form form, bool all_read, bool with_normals) {
  set_form_flags(ctx, form);
  carve_corners(&ctx->arena, 2 * k);
  face->index = room;
  if (with_normals || form == FORM_VERTEX) {
    face->num = int(2 * k);
  } else {
    face->num = int(k);
  }
  if (!with_normals && form == FORM_VERTEX && ctx->feed_normals) {
    // Fed up to the first corner whose vertex line is still to come.
    const vert_struct *v = ctx->vertices;
    size_t fed = all_read ? k : 0;
    const vert_struct *unread = v + ctx->vertices_read;
    while (fed < k && room[2 * fed + 1] < unread) {
      fed++;
    }
    normal_pairs(room, int(fed), v, ctx->nvertices);
    if (fed < k) {
      ctx->forward_reference = true;
      ctx->feed_normals = false;
    }
  }
}

// Puts corner k into the room as the face will hold it: its normal and its
// vertex in the pair layout, which for a vertex-only corner in a file
// without normals pairs the vertex with its own generated normal, or the
// vertex alone (a corner with a texture number in such a file).
static inline __attribute__((always_inline)) void
place_corner(vert_struct **room, size_t k, corner_form f, bool with_normals,
             vert_struct *v, vert_struct *n, size_t vertex, size_t normal) {
  if (with_normals) {
    room[2 * k] = &n[normal];
    room[2 * k + 1] = &v[vertex];
  } else if (f == FORM_VERTEX) {
    room[2 * k] = &n[vertex];
    room[2 * k + 1] = &v[vertex];
  } else {
    room[k] = &v[vertex];
  }
}

// A line not taken: the k corners written go back to zero, as the arena
// hands out its room.
static inline __attribute__((always_inline)) void
give_back_room(vert_struct **room, size_t k) {
  std::memset(static_cast<void *>(room), 0, 2 * k * sizeof(*room));
}

#if MESHLARK_SSE2
// A short line is classified as a whole: one bit per byte for digits,
// slashes and white space, from which every number's place and length
// follow without a walk. Only digits, slashes and white space may be in it,
// every number of a vertex or normal at most eight digits, each in range:
// anything else is left to the walk below.
static const size_t short_face_most = 63;   // bytes after the kind letter
static const size_t short_face_reach = 72;  // the last number's word

struct line_bits {
  uint64_t digit;
  uint64_t slash;
  uint64_t blank;  // the bytes past the line's end count as white space
};

static inline line_bits classify_line(const char *p, size_t length) {
  byte_masks m = masks_of(p, int((length + 15) / 16), '/', '/');
  line_bits bits = {m.digit, m.first, m.blank};
  uint64_t inside = (uint64_t(1) << length) - 1;
  bits.digit &= inside;
  bits.slash &= inside;
  bits.blank |= ~inside;
  return bits;
}

// The value of the run of 1 to 8 digits at p, p + 8 readable. A longer run
// gives a value of no use.
static inline uint64_t short_number(const char *p, int length) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return digits_value(w, length);
}

// Takes the next run of digits off starts and stops: where it begins and
// where it ends. false when there is none.
static inline bool next_run(uint64_t *starts, uint64_t *stops, int *begin,
                            int *end) {
  if (*starts == 0) {
    return false;
  }
  *begin = __builtin_ctzll(*starts);
  *end = __builtin_ctzll(*stops);
  *starts &= *starts - 1;
  *stops &= *stops - 1;
  return true;
}

// Reads a short line of form F, whose first corner is of that form, into
// the face; false, with nothing changed, when a corner is not taken here.
// starts and stops mark the first byte of each run of digits and the byte
// after it.
template <corner_form F, bool WithNormals>
static bool read_short_corners(const char *p, size_t length,
                               const line_bits &bits, uint64_t starts,
                               uint64_t stops, face_struct *face,
                               face_context *ctx) {
  // Each corner but the last takes at least two bytes.
  size_t most = (length + 1) / 2;
  vert_struct **room = reserve_corners(&ctx->arena, 2 * most);
  if (room == nullptr) {
    return false;
  }
  vert_struct *v = ctx->vertices;
  vert_struct *n = ctx->nvertices;
  const uint64_t num_vert = uint64_t(ctx->num_vert);
  const uint64_t num_nvert = uint64_t(ctx->num_nvert);
  // The slashes each corner's numbers are joined by; no other slash may be
  // in the line.
  uint64_t joints = 0;
  bool taken = true;
  size_t k = 0;
  uint64_t highest = 0;
  int s0, t0, s1, t1, s2, t2;
  while (next_run(&starts, &stops, &s0, &t0)) {
    // Lengths of 1 to 8 digits.
    uint64_t lengths = uint64_t(t0 - s0 - 1);
    uint64_t vertex = short_number(p + s0, t0 - s0) - 1;
    if (vertex >= num_vert) {
      taken = false;
      break;
    }
    uint64_t normal = 0;
    if (F != FORM_VERTEX) {
      if (!next_run(&starts, &stops, &s1, &t1)) {
        taken = false;
        break;
      }
      if (F == FORM_VERTEX_NORMAL) {
        joints |= uint64_t(3) << t0;
        if (s1 != t0 + 2) {
          taken = false;
          break;
        }
      } else if (F == FORM_VERTEX_TEXTURE) {
        joints |= uint64_t(1) << t0;
        if (s1 != t0 + 1) {
          taken = false;
          break;
        }
      } else {
        if (!next_run(&starts, &stops, &s2, &t2)) {
          taken = false;
          break;
        }
        joints |= (uint64_t(1) << t0) | (uint64_t(1) << t1);
        if (s1 != t0 + 1 || s2 != t1 + 1) {
          taken = false;
          break;
        }
      }
      if (F == FORM_VERTEX_NORMAL || F == FORM_VERTEX_TEXTURE_NORMAL) {
        // The normal number is the corner's last run of digits.
        int from = F == FORM_VERTEX_NORMAL ? s1 : s2;
        int to = F == FORM_VERTEX_NORMAL ? t1 : t2;
        lengths |= uint64_t(to - from - 1);
        normal = short_number(p + from, to - from) - 1;
        if (normal >= num_nvert) {
          taken = false;
          break;
        }
      }
    }
    if (lengths >= 8) {
      taken = false;
      break;
    }
    place_corner(room, k, F, WithNormals, v, n, vertex, normal);
    if (!WithNormals && F == FORM_VERTEX) {
      highest = vertex > highest ? vertex : highest;
    }
    k++;
  }
  if (!taken || joints != bits.slash) {
    give_back_room(room, k);
    return false;
  }
  finish_fast_face(face, ctx, room, k, F,
                   highest < uint64_t(ctx->vertices_read), WithNormals);
  return true;
}

static bool read_short_face_sse2(const char *line, const char *end,
                                 face_struct *face, face_context *ctx) {
  const char *p = line + 1;
  size_t length = size_t(end - p);
  // No text limit (nullptr) or one too near fails the one comparison of
  // addresses.
  if (length == 0 || length > short_face_most ||
      uintptr_t(ctx->text_limit) < uintptr_t(p) + short_face_reach) {
    return false;
  }
  line_bits bits = classify_line(p, length);
  uint64_t inside = (uint64_t(1) << length) - 1;
  if ((inside & ~(bits.digit | bits.slash | bits.blank)) != 0 ||
      bits.digit == 0) {
    return false;
  }
  uint64_t starts = bits.digit & ~(bits.digit << 1);
  uint64_t stops = ~bits.digit & (bits.digit << 1);
  bool with_normals = ctx->num_nvert > 0;
  // The first corner gives the form: what follows its first number, and
  // for a single slash what follows its second. Normal numbers without
  // normal lines are left to the walks, which warn about them.
  int t0 = __builtin_ctzll(stops);
  if ((bits.blank >> t0) & 1) {
    return with_normals ? read_short_corners<FORM_VERTEX, true>(
                              p, length, bits, starts, stops, face, ctx)
                        : read_short_corners<FORM_VERTEX, false>(
                              p, length, bits, starts, stops, face, ctx);
  }
  if ((bits.slash >> (t0 + 1)) & 1) {
    return with_normals && read_short_corners<FORM_VERTEX_NORMAL, true>(
                               p, length, bits, starts, stops, face, ctx);
  }
  uint64_t rest = stops & (stops - 1);
  if (rest == 0) {
    return false;
  }
  if ((bits.blank >> __builtin_ctzll(rest)) & 1) {
    return with_normals ? read_short_corners<FORM_VERTEX_TEXTURE, true>(
                              p, length, bits, starts, stops, face, ctx)
                        : read_short_corners<FORM_VERTEX_TEXTURE, false>(
                              p, length, bits, starts, stops, face, ctx);
  }
  return with_normals && read_short_corners<FORM_VERTEX_TEXTURE_NORMAL, true>(
                             p, length, bits, starts, stops, face, ctx);
}
#endif

// One corner at p, p < end past white space: its numbers, the normal number
// 0 when it has none, and its form. nullptr when it is not numbers joined
// by slashes in one of the four forms, followed by white space or the end.
static inline __attribute__((always_inline)) const char *
read_walk_corner(const char *p, const char *end, const char *limit,
                 int64_t *number, int64_t *normal_number, corner_form *form) {
  p = read_face_integer(p, end, limit, number);
  if (p == nullptr) {
    return nullptr;
  }
  *form = FORM_VERTEX;
  if (p < end && *p == '/') {
    p++;
    int64_t texture;
    if (p < end && *p == '/') {
      *form = FORM_VERTEX_NORMAL;
      p = read_face_integer(p + 1, end, limit, normal_number);
    } else if ((p = read_face_integer(p, end, limit, &texture)) != nullptr) {
      *form = FORM_VERTEX_TEXTURE;
      if (p < end && *p == '/') {
        *form = FORM_VERTEX_TEXTURE_NORMAL;
        p = read_face_integer(p + 1, end, limit, normal_number);
      }
    }
    if (p == nullptr) {
      return nullptr;
    }
  }
  return p < end && !is_blank(*p) ? nullptr : p;
}

// Whether a corner of form f may join the face: of the first corner's form
// (*form, which the first corner sets), with normal numbers only in a file
// with normals.
static inline __attribute__((always_inline)) bool
form_fits(corner_form *form, corner_form f, bool with_normals) {
  if (*form == f) {
    return true;
  }
  if (*form != FORM_NONE) {
    return false;
  }
  *form = f;
  return with_normals ||
         (f != FORM_VERTEX_NORMAL && f != FORM_VERTEX_TEXTURE_NORMAL);
}

// A line of any length, read in one walk: every corner of the first
// corner's form with its numbers in range, written straight into the arena.
// Anything else (a bad or mixed corner, a number out of range, a corner
// without digits, normal numbers in a file without normals, no corner at
// all) is left to the reference, which gives it its warning; false then,
// with nothing changed.
static const size_t walk_face_most = 4096;

__attribute__((noinline)) static bool read_face_in_one_walk(const char *line,
                                                            const char *end,
                                                            face_struct *face,
                                                            face_context *ctx) {
  // Each corner takes at least one character and one blank after it. Room
  // for that many is held at the arena's free part while the line is read;
  // very long lines are counted first by the reference instead, so the room
  // held stays small.
  size_t most = size_t(end - line) / 2;
  if (most == 0 || most > walk_face_most) {
    return false;
  }
  vert_struct **room = reserve_corners(&ctx->arena, 2 * most);
  if (room == nullptr) {
    return false;
  }
  vert_struct *v = ctx->vertices;
  vert_struct *n = ctx->nvertices;
  const int num_vert = ctx->num_vert;
  const int num_nvert = ctx->num_nvert;
  const bool with_normals = num_nvert > 0;
  const char *limit = ctx->text_limit != nullptr && ctx->text_limit > end
                          ? ctx->text_limit
                          : end;
  corner_form form = FORM_NONE;
  size_t k = 0;
  const char *p = line + 1;
  for (;;) {
    while (p < end && is_blank(*p)) {
      p++;
    }
    if (p == end) {
      break;
    }
    int64_t number;
    int64_t normal_number = 0;
    corner_form f;
    p = read_walk_corner(p, end, limit, &number, &normal_number, &f);
    if (p == nullptr || !form_fits(&form, f, with_normals)) {
      p = nullptr;
      break;
    }
    int vertex = resolve_number(number, num_vert, &ctx->relative_vertex);
    if (vertex < 0) {
      p = nullptr;
      break;
    }
    int normal = 0;
    if (with_normals &&
        (f == FORM_VERTEX_NORMAL || f == FORM_VERTEX_TEXTURE_NORMAL)) {
      normal = resolve_number(normal_number, num_nvert, &ctx->relative_normal);
      if (normal < 0) {
        p = nullptr;
        break;
      }
    }
    place_corner(room, k, f, with_normals, v, n, size_t(vertex),
                 size_t(normal));
    k++;
  }
  if (p == nullptr || k == 0) {
    give_back_room(room, k);
    return false;
  }
  finish_fast_face(face, ctx, room, k, form, false, with_normals);
  return true;
}

bool read_face_fast(const char *line, const char *end, face_struct *face,
                    face_context *ctx) {
#if MESHLARK_SSE2
  if (read_short_face_sse2(line, end, face, ctx)) {
    return true;
  }
#endif
  return read_face_in_one_walk(line, end, face, ctx);
}

MESHLARK_END_NAMESPACE
#endif
