// SPDX-License-Identifier: MIT
// The fast paths of the PLY reader's binary body, beside the plain reading
// in ply.cpp: float positions alone, and the common corner list (a
// one-byte count, four-byte vertex numbers), read in place with the types
// and byte order fixed for the whole element. Each takes only vertices or
// faces the plain reading would read without a warning, writes exactly
// what that would, and leaves every other to it.
#include "normals/fast_paths.h"

#if MESHLARK_FAST_PATHS
#include <cmath>
#include <cstdint>
#include <cstring>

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
    const char *numbers = p + 1;
    bool in_range = true;
    for (long long c = 0; c < corners; c++) {
      const long long v = vertex_number<big, index_signed>(numbers + 4 * c);
      in_range &= v >= 0 && v < room.num_vert;
    }
    if (!in_range) {
      break;
    }
    vert_struct **pairs = carve_corners(room.arena, size_t(2 * corners));
    if (pairs == nullptr) {
      *no_memory = true;
      break;
    }
    for (long long c = 0; c < corners; c++) {
      const long long v = vertex_number<big, index_signed>(numbers + 4 * c);
      pairs[2 * c] = &room.nvertices[v];
      pairs[2 * c + 1] = &room.vertices[v];
    }
    face_struct *f = &room.faces[first + k];
    f->tri_strip = 0;
    f->num = int(2 * corners);
    f->index = pairs;
    p = numbers + 4 * corners;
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

MESHLARK_END_NAMESPACE

#endif
