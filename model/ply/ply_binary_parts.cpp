// SPDX-License-Identifier: MIT
// The parts path of the PLY reader's binary body, beside the plain reading
// in ply.cpp: the vertices of one stride and faces of one count cut into
// even shares, each read on a thread of its own straight into the records
// at its place, the pages of its share of the records first touched there.
// A face of another count, a vertex number out of range, a coordinate that
// is not finite, or the file shrinking under its mapping leaves the body to
// the plain reading, so every message stays that reading's.
#include "normals/fast_paths.h"

#if MESHLARK_FAST_PATHS
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "model/bytes_in/file_reading.h"
#include "model/mesh.h"
#include "model/ply/ply.h"
#include "normals/work_in_parts.h"

MESHLARK_BEGIN_NAMESPACE

namespace {

// A part: its vertices and faces, and the box of its vertices.
struct binary_share {
  long long first_vertex, end_vertex;
  long long first_face, end_face;
  double box[6];
  bool left;  // it met what the plain reading is to read
};

struct binary_job {
  const ply_binary_room *room;
  const char *faces_at;
  long long corners;     // of every face
  long long face_bytes;  // of every face
  vert_struct **pairs;   // two for each corner, face after face
  binary_share part[most_binary_parts];
};

}  // namespace

// The value of n bytes at p in the body's byte order.
static inline uint64_t load(const unsigned char *p, int n, bool big) {
  uint64_t v = 0;
  for (int i = 0; i < n; i++) {
    v = v << 8 | p[big ? i : n - 1 - i];
  }
  return v;
}

// The value of the property at the vertex at p, as the plain reading's
// number of it.
static inline double number_of(const ply_binary_property &pr, const char *p,
                               bool big) {
  const uint64_t bits =
      load(reinterpret_cast<const unsigned char *>(p + pr.offset), pr.bytes,
           big);
  if (pr.is_float) {
    if (pr.bytes == 4) {
      const uint32_t u = uint32_t(bits);
      float f;
      std::memcpy(&f, &u, sizeof f);
      return f;
    }
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  if (!pr.is_signed) {
    return double(bits);
  }
  switch (pr.bytes) {
  case 1: return double(int8_t(bits));
  case 2: return double(int16_t(bits));
  default: return double(int32_t(bits));
  }
}

// The part's vertices into their records; false at the first whose
// coordinates or normal parts are not all finite.
static bool read_vertices(const ply_binary_room &room, binary_share *t) {
  const char *p = room.body + t->first_vertex * room.stride;
  double *box = t->box;
  for (long long i = t->first_vertex; i < t->end_vertex; i++) {
    // The slots of ply_text_property; unset ones 0, as the plain reading's.
    double v[10] = {};
    for (int k = 0; k < room.properties; k++) {
      const ply_binary_property &pr = room.property[k];
      v[pr.slot] = number_of(pr, p, room.big);
    }
    for (int k = 0; k < 6; k++) {
      if (!std::isfinite(v[k])) {
        return false;
      }
    }
    room.vertices[i] = vert_struct{v[0], v[1], v[2]};
    save_bounding_box(v[0], v[1], v[2], &box[0], &box[1], &box[2], &box[3],
                      &box[4], &box[5]);
    if (room.normals) {
      room.nvertices[i] = vert_struct{v[3], v[4], v[5]};
    }
    if (room.colours != nullptr) {
      for (int k = 0; k < 3; k++) {
        room.colours[3 * i + k] = colour_value(v[6 + k], room.colour_scale[k]);
      }
    }
    p += room.stride;
  }
  return true;
}

template <bool big, bool count_signed, bool index_signed>
static bool read_faces(const binary_job &job, const binary_share &t) {
  const ply_binary_room &room = *job.room;
  const long long corners = job.corners;
  const char *p = job.faces_at + t.first_face * job.face_bytes;
  vert_struct **pairs = job.pairs + 2 * corners * t.first_face;
  for (long long f = t.first_face; f < t.end_face; f++) {
    const long long count = count_signed ? (long long)int8_t(*p)
                                         : (long long)uint8_t(*p);
    if (count != corners) {
      return false;
    }
    auto *q = reinterpret_cast<const unsigned char *>(p + 1);
    for (long long c = 0; c < corners; c++, q += 4) {
      const uint32_t u = uint32_t(load(q, 4, big));
      const long long n = index_signed ? (long long)int32_t(u) : (long long)u;
      if (n < 0 || n >= room.num_vert) {
        return false;
      }
      pairs[2 * c] = &room.nvertices[n];
      pairs[2 * c + 1] = &room.vertices[n];
    }
    face_struct &face = room.faces[f];
    face.tri_strip = 0;
    face.num = int(2 * corners);
    face.index = pairs;
    pairs += 2 * corners;
    p += job.face_bytes;
  }
  return true;
}

static bool read_share_faces(const binary_job &job, const binary_share &t) {
  using reader = bool (*)(const binary_job &, const binary_share &);
  static const reader readers[8] = {
      read_faces<false, false, false>, read_faces<false, false, true>,
      read_faces<false, true, false>,  read_faces<false, true, true>,
      read_faces<true, false, false>,  read_faces<true, false, true>,
      read_faces<true, true, false>,   read_faces<true, true, true>,
  };
  const ply_binary_room &room = *job.room;
  const int which = (room.big ? 4 : 0) + (room.count_signed ? 2 : 0) +
                    (room.index_signed ? 1 : 0);
  return readers[which](job, t);
}

// One part on its thread: its stretches of the file faulted in, its
// vertices, its faces; guarded against the file shrinking under it.
static void run_part(void *state, int part) {
  auto *job = static_cast<binary_job *>(state);
  struct guarded {
    binary_job *job;
    binary_share *t;
  } g = {job, &job->part[part]};
  auto read = [](void *s) {
    auto *gp = static_cast<guarded *>(s);
    const binary_job &j = *gp->job;
    const ply_binary_room &room = *j.room;
    binary_share *t = gp->t;
    prefault_span(room.body + t->first_vertex * room.stride,
                  room.body + t->end_vertex * room.stride);
    prefault_span(j.faces_at + t->first_face * j.face_bytes,
                  j.faces_at + t->end_face * j.face_bytes);
    t->left = !read_vertices(room, t) || !read_share_faces(j, *t);
  };
  if (!run_guarded(read, &g)) {
    g.t->left = true;
  }
}

bool read_ply_binary_parts(const ply_binary_room &room) {
  binary_job job;
  job.room = &room;
  job.corners = 0;
  job.face_bytes = 0;
  job.pairs = nullptr;
  if ((room.end - room.body) / room.stride < room.num_vert) {
    return false;
  }
  job.faces_at = room.body + room.num_vert * room.stride;
  const long long face_room = room.end - job.faces_at;
  if (room.num_faces > 0) {
    // Every face of the first's count, which the parts check face by face:
    // then each face is where its number says.
    if (face_room < 1) {
      return false;
    }
    job.corners = room.count_signed ? (long long)int8_t(*job.faces_at)
                                    : (long long)uint8_t(*job.faces_at);
    job.face_bytes = 1 + 4 * job.corners;
    if (job.corners <= 0 || face_room / job.face_bytes < room.num_faces) {
      return false;
    }
    // Reserved, not carved: the plain reading starts there again when the
    // body is left to it.
    job.pairs = reserve_corners(room.arena,
                                2 * size_t(job.corners) * size_t(room.num_faces));
    if (job.pairs == nullptr) {
      return false;  // where the plain reading runs out as it does
    }
  }
  const int parts = room.parts < room.num_vert ? room.parts : room.num_vert;
  for (int k = 0; k < parts; k++) {
    binary_share &t = job.part[k];
    t.first_vertex = (long long)room.num_vert * k / parts;
    t.end_vertex = (long long)room.num_vert * (k + 1) / parts;
    t.first_face = (long long)room.num_faces * k / parts;
    t.end_face = (long long)room.num_faces * (k + 1) / parts;
    t.box[0] = t.box[2] = t.box[4] = -HUGE_VAL;
    t.box[1] = t.box[3] = t.box[5] = HUGE_VAL;
    t.left = false;
  }
  run_in_parts(parts, run_part, &job);
  const long long pair_count = 2 * job.corners * room.num_faces;
  for (int k = 0; k < parts; k++) {
    if (job.part[k].left) {
      clear_ply_records(room.num_vert, room.vertices,
                        room.normals ? room.nvertices : nullptr, room.colours,
                        room.num_faces, room.faces, job.pairs, pair_count);
      return false;
    }
  }
  if (job.pairs != nullptr) {
    // The corners carved as one; their pages were faulted in by the parts.
    corner_arena *arena = room.arena;
    arena->next += pair_count;
    arena->left -= size_t(pair_count);
    if (arena->populated < arena->next) {
      arena->populated = arena->next;
    }
  }
  // Each part's box as its two corners, in order: what widening the box by
  // every vertex in turn gives, the strict comparisons keeping the same
  // value on a tie. Every part holds a vertex.
  double *box = room.box;
  for (int k = 0; k < parts; k++) {
    const double *pb = job.part[k].box;
    save_bounding_box(pb[0], pb[2], pb[4], &box[0], &box[1], &box[2], &box[3],
                      &box[4], &box[5]);
    save_bounding_box(pb[1], pb[3], pb[5], &box[0], &box[1], &box[2], &box[3],
                      &box[4], &box[5]);
  }
  return true;
}

MESHLARK_END_NAMESPACE
#endif
