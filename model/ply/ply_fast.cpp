// SPDX-License-Identifier: MIT
// The fast paths of the PLY reader's body, beside the plain reading in
// ply.cpp: binary float positions alone and the common binary corner list
// (a one-byte count, four-byte vertex numbers), read in place with the
// types and byte order fixed for the whole element; ASCII corner lists of
// plain digits. Each takes only vertices or
// faces the plain reading would read without a warning, writes exactly
// what that would, and leaves every other to it.
#include "normals/fast_paths.h"

#if MESHLARK_FAST_PATHS
#include <cmath>
#include <cstdint>
#include <cstring>

#include "model/bytes_in/bytes.h"
#include "model/mesh.h"
#include "model/ply/ply.h"

MESHLARK_BEGIN_NAMESPACE

template <bool big>
static inline uint32_t load_four(const char *p) {
  auto *b = reinterpret_cast<const unsigned char *>(p);
  return big ? uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 |
                   uint32_t(b[2]) << 8 | uint32_t(b[3])
             : uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 |
                   uint32_t(b[1]) << 8 | uint32_t(b[0]);
}

template <bool big, bool index_signed>
static inline long long vertex_number(const char *p) {
  const uint32_t u = load_four<big>(p);
  return index_signed ? (long long)int32_t(u) : (long long)u;
}

template <bool big>
static long long read_points(const char **at, const char *end,
                             long long first, long long count,
                             const ply_point_room &room) {
  const char *p = *at;
  long long k = 0;
  double *box = room.box;
  for (; k < count && end - p >= room.stride; k++) {
    double xyz[3];
    for (int c = 0; c < 3; c++) {
      const uint32_t u = load_four<big>(p + room.offset[c]);
      float f;
      std::memcpy(&f, &u, sizeof f);
      xyz[c] = f;
    }
    if (!std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) ||
        !std::isfinite(xyz[2])) {
      break;
    }
    room.vertices[first + k] = vert_struct{xyz[0], xyz[1], xyz[2]};
    save_bounding_box(xyz[0], xyz[1], xyz[2], &box[0], &box[1], &box[2],
                      &box[3], &box[4], &box[5]);
    p += room.stride;
  }
  *at = p;
  return k;
}

long long read_ply_points_fast(const char **at, const char *end,
                               long long first, long long count,
                               const ply_point_room &room) {
  return room.big ? read_points<true>(at, end, first, count, room)
                  : read_points<false>(at, end, first, count, room);
}

// The face of the corners with the vertex numbers given, all in range, in
// the pair layout; false, with *no_memory set, when its corners cannot be
// carved.
static inline bool put_face(const ply_face_room &room, long long face,
                            const long long *numbers, long long corners,
                            bool *no_memory) {
  vert_struct **pairs = carve_corners(room.arena, size_t(2 * corners));
  if (pairs == nullptr) {
    *no_memory = true;
    return false;
  }
  for (long long c = 0; c < corners; c++) {
    pairs[2 * c] = &room.nvertices[numbers[c]];
    pairs[2 * c + 1] = &room.vertices[numbers[c]];
  }
  face_struct *f = &room.faces[face];
  f->tri_strip = 0;
  f->num = int(2 * corners);
  f->index = pairs;
  return true;
}

template <bool big, bool count_signed, bool index_signed>
static long long read_faces(const char **at, const char *end, long long first,
                            long long count, const ply_face_room &room,
                            bool *no_memory) {
  const char *p = *at;
  long long k = 0;
  for (; k < count && p < end; k++) {
    const long long corners = count_signed ? (long long)int8_t(*p)
                                           : (long long)uint8_t(*p);
    if (corners <= 0 || end - (p + 1) < 4 * corners) {
      break;
    }
    const char *at_numbers = p + 1;
    long long numbers[255];
    bool in_range = true;
    for (long long c = 0; c < corners; c++) {
      numbers[c] = vertex_number<big, index_signed>(at_numbers + 4 * c);
      in_range &= numbers[c] >= 0 && numbers[c] < room.num_vert;
    }
    if (!in_range || !put_face(room, first + k, numbers, corners, no_memory)) {
      break;
    }
    p = at_numbers + 4 * corners;
  }
  *at = p;
  return k;
}

long long read_ply_faces_fast(const char **at, const char *end,
                              long long first, long long count,
                              const ply_face_room &room, bool *no_memory) {
  using reader = long long (*)(const char **, const char *, long long,
                               long long, const ply_face_room &, bool *);
  static const reader readers[8] = {
      read_faces<false, false, false>, read_faces<false, false, true>,
      read_faces<false, true, false>,  read_faces<false, true, true>,
      read_faces<true, false, false>,  read_faces<true, false, true>,
      read_faces<true, true, false>,   read_faces<true, true, true>,
  };
  const int which = (room.big ? 4 : 0) + (room.count_signed ? 2 : 0) +
                    (room.index_signed ? 1 : 0);
  return readers[which](at, end, first, count, room, no_memory);
}

// The white space from p, its line feeds added to *line.
static inline const char *skip_blanks(const char *p, const char *end,
                                      long long *line) {
  while (p < end && is_blank(static_cast<unsigned char>(*p))) {
    *line += *p == '\n';
    p++;
  }
  return p;
}

// A word of 1 to 18 digits at p with white space after it before end: its
// value, and its end; nullptr when the bytes are not such a word.
static inline const char *digits_word(const char *p, const char *end,
                                      long long *value) {
  const char *q = p;
  long long v = 0;
  while (q < end && q - p <= 18 && is_digit(static_cast<unsigned char>(*q))) {
    v = v * 10 + (*q - '0');
    q++;
  }
  if (q == p || q - p > 18 || q == end ||
      !is_blank(static_cast<unsigned char>(*q))) {
    return nullptr;
  }
  *value = v;
  return q;
}

long long read_ply_text_faces_fast(const char **at, const char *end,
                                   long long first, long long count,
                                   const ply_face_room &room, long long *line,
                                   word *last, bool *no_memory) {
  const int most_corners = 64;
  const char *p = *at;
  long long k = 0;
  for (; k < count; k++) {
    long long l = *line;
    const char *q = skip_blanks(p, end, &l);
    long long corners;
    const char *e = digits_word(q, end, &corners);
    if (e == nullptr || corners == 0 || corners > most_corners) {
      break;
    }
    word w = {q, e, l, false};
    long long numbers[most_corners];
    bool taken = true;
    for (long long c = 0; c < corners && taken; c++) {
      q = skip_blanks(e, end, &l);
      e = digits_word(q, end, &numbers[c]);
      taken = e != nullptr && numbers[c] < room.num_vert;
      w = word{q, e, l, false};
    }
    if (!taken || !put_face(room, first + k, numbers, corners, no_memory)) {
      break;
    }
    p = e;
    *line = l;
    *last = w;
  }
  *at = p;
  return k;
}

MESHLARK_END_NAMESPACE

#endif
