// SPDX-License-Identifier: MIT
// The fast path of the PLY reader's binary faces, beside the plain reading
// in ply.cpp: the common corner list (a one-byte count, four-byte vertex
// numbers) read in place with the types and byte order fixed for the whole
// element. It takes only faces the plain reading would read without a
// warning, writes exactly what that would, and leaves every other face to
// it.
#include "normals/fast_paths.h"

#if MESHLARK_FAST_PATHS
#include <cstdint>

#include "model/ply/ply.h"

MESHLARK_BEGIN_NAMESPACE

template <bool big, bool index_signed>
static inline long long vertex_number(const char *p) {
  auto *b = reinterpret_cast<const unsigned char *>(p);
  const uint32_t u =
      big ? uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 |
                uint32_t(b[3])
          : uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 |
                uint32_t(b[0]);
  return index_signed ? (long long)int32_t(u) : (long long)u;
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
