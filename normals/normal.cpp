// SPDX-License-Identifier: MIT
// Smooth vertex normals: corners come in one at a time, in strip order;
// every triangle they form adds its area-weighted normal to its corners.
#include "normals/normal.h"

#include <cfloat>
#include <cmath>
#include <cstddef>

#include "normals/fast_paths.h"

#if MESHLARK_SSE2
#include <emmintrin.h>
#endif

MESHLARK_BEGIN_NAMESPACE

// The position of a cached corner.
struct coord {
  double x;
  double y;
  double z;
};

// The two most recent corners of the current strip. last[index] is the slot
// the next new corner goes to; the other slot keeps the corner that stays.
// A corner is kept as the byte offset of its entry (its vertex number times
// the record size), -1 for none: a corner given by its record then needs no
// division. start is set from a reset until the first triangle has been
// formed. reset_pending: a reset asked for by normal_defer_reset, not yet
// done; the next feeding does it first.
struct strip_state {
  ptrdiff_t last[2];
  int index;
  coord c[2];
  int start;
  int reset_pending;
};

// The program starts in the reset state, so corners of a continuation line
// before any strip only fill the cache.
static strip_state strip = {{-1, -1}, 0, {{0, 0, 0}, {0, 0, 0}}, 1, 0};

void initialize_normal(vert_struct *nvertices, int vert) {
  for (int i = 0; i < vert; i++) {
    nvertices[i].x = 0.0;
    nvertices[i].y = 0.0;
    nvertices[i].z = 0.0;
  }
}

// The entry at byte offset at of the normal array.
static inline vert_struct *entry_at(vert_struct *nvertices, ptrdiff_t at) {
  return reinterpret_cast<vert_struct *>(reinterpret_cast<char *>(nvertices) +
                                         at);
}

static void add_normal(vert_struct *entry, double nx, double ny, double nz) {
  entry->x += nx;
  entry->y += ny;
  entry->z += nz;
}

// The strip order of triangles is deliberate: slot 0's corner is always P1
// and slot 1's always P2, so the corners of alternate triangles come in
// swapped, as an OpenGL triangle strip draws them, and all triangles of a
// strip get normals on the same side. The corners of an "f" polygon go
// through the same steps, so its even-numbered corners from the fourth on
// face the other way.
// The one body of the generator: feeds count corners, corner(i, &id, &p)
// giving the entry offset and position of the i-th. The state is worked on
// in locals, slot by slot, so it stays in registers: in memory, every sum
// written into the normal array could be one of its doubles for all the
// compiler knows.
template <class Corner>
static inline void feed(int count, Corner &&corner, vert_struct *nvertices) {
  strip_state &g = strip;
  ptrdiff_t last0 = g.last[0], last1 = g.last[1];
  coord c0 = g.c[0], c1 = g.c[1];
  int index = g.index, start = g.start;
  for (int i = 0; i < count; i++) {
    ptrdiff_t id;
    coord p;
    corner(i, &id, &p);
    // The slot the new corner takes, and the one that stays.
    ptrdiff_t into = index == 0 ? last0 : last1;
    ptrdiff_t stays = index == 0 ? last1 : last0;
    if (into != -1) {
      if (id == stays) {
        // A repeated corner turns the strip: the next corner replaces this
        // one.
        index = 1 - index;
        continue;
      }
      double nx, ny, nz;
      get_normal(c0.x, c0.y, c0.z, c1.x, c1.y, c1.z, p.x, p.y, p.z, &nx, &ny,
                 &nz);
      if (start) {
        add_normal(entry_at(nvertices, into), nx, ny, nz);
        add_normal(entry_at(nvertices, stays), nx, ny, nz);
        start = 0;
      }
      add_normal(entry_at(nvertices, id), nx, ny, nz);
    }
    if (index == 0) {
      last0 = id;
      c0 = p;
    } else {
      last1 = id;
      c1 = p;
    }
    index = 1 - index;
  }
  g.last[0] = last0;
  g.last[1] = last1;
  g.c[0] = c0;
  g.c[1] = c1;
  g.index = index;
  g.start = start;
}

static void reset_strip() {
  strip.last[0] = -1;
  strip.last[1] = -1;
  strip.index = 0;
  strip.start = 1;
  strip.reset_pending = 0;
}

// The reference resets at once.
void normal_defer_reset() {
#if MESHLARK_FAST_PATHS
  strip.reset_pending = 1;
#else
  reset_strip();
#endif
}

void normal_triangle(int id, double x, double y, double z,
                     vert_struct *nvertices) {
  if (id == -1 || strip.reset_pending) {
    reset_strip();
    if (id == -1) {
      return;
    }
  }
  feed(
      1,
      [&](int, ptrdiff_t *corner_id, coord *p) {
        *corner_id = ptrdiff_t(id) * ptrdiff_t(sizeof(vert_struct));
        *p = {x, y, z};
      },
      nvertices);
}

#if MESHLARK_FAST_PATHS
// The byte offset of the record v points at in vertices.
static inline ptrdiff_t offset_of(const vert_struct *v,
                                  const vert_struct *vertices) {
  return reinterpret_cast<const char *>(v) -
         reinterpret_cast<const char *>(vertices);
}

// A triangle just after a reset, the common face: its first two corners
// fill the slots and the third forms the one triangle. false, with nothing
// changed, when the third repeats the second and only turns the strip. The
// sums go into the three entries in the order the general steps give them,
// and the whole state is written, as the steps leave it.
static inline bool triangle_after_reset(vert_struct *const *corners,
                                        const vert_struct *vertices,
                                        vert_struct *nvertices) {
  const vert_struct *a = corners[1], *b = corners[3], *c = corners[5];
  if (c == b) {
    return false;
  }
  // The positions are read once: the sums written below could be any of
  // them for all the compiler knows.
  const coord pa = {a->x, a->y, a->z}, pb = {b->x, b->y, b->z},
              pc = {c->x, c->y, c->z};
  double nx, ny, nz;
  get_normal(pa.x, pa.y, pa.z, pb.x, pb.y, pb.z, pc.x, pc.y, pc.z, &nx, &ny,
             &nz);
  ptrdiff_t ib = offset_of(b, vertices), ic = offset_of(c, vertices);
  add_normal(entry_at(nvertices, offset_of(a, vertices)), nx, ny, nz);
  add_normal(entry_at(nvertices, ib), nx, ny, nz);
  add_normal(entry_at(nvertices, ic), nx, ny, nz);
  strip_state &g = strip;
  g.last[0] = ic;
  g.last[1] = ib;
  g.c[0] = pc;
  g.c[1] = pb;
  g.index = 1;
  g.start = 0;
  g.reset_pending = 0;
  return true;
}

// Every other face, corner by corner; out of line, so the triangle above
// pays for none of its set-up.
__attribute__((noinline)) static void feed_pairs(vert_struct *const *corners,
                                                 int count,
                                                 const vert_struct *vertices,
                                                 vert_struct *nvertices) {
  feed(
      count,
      [&](int i, ptrdiff_t *corner_id, coord *p) {
        const vert_struct *v = corners[2 * i + 1];
        *corner_id = offset_of(v, vertices);
        *p = {v->x, v->y, v->z};
      },
      nvertices);
}

#endif

void normal_pairs(vert_struct *const *corners, int count,
                  const vert_struct *vertices, vert_struct *nvertices) {
#if !MESHLARK_FAST_PATHS
  // The reference: corner by corner.
  for (int i = 0; i < count; i++) {
    const vert_struct *v = corners[2 * i + 1];
    normal_triangle(int(v - vertices), v->x, v->y, v->z, nvertices);
  }
#else
  const strip_state &g = strip;
  bool after_reset = g.reset_pending || (g.start && g.index == 0 &&
                                         g.last[0] == -1 && g.last[1] == -1);
  if (count == 3 && after_reset &&
      triangle_after_reset(corners, vertices, nvertices)) {
    return;
  }
  if (g.reset_pending) {
    reset_strip();
  }
  if (count > 0) {
    feed_pairs(corners, count, vertices, nvertices);
  }
#endif
}

void get_normal(double x1, double y1, double z1, double x2, double y2,
                double z2, double x3, double y3, double z3, double *x,
                double *y, double *z) {
  double vector1[3] = {x1 - x2, y1 - y2, z1 - z2};
  double vector2[3] = {x2 - x3, y2 - y3, z2 - z3};
  *x = vector1[1] * vector2[2] - vector1[2] * vector2[1];
  *y = vector1[2] * vector2[0] - vector1[0] * vector2[2];
  *z = vector1[0] * vector2[1] - vector1[1] * vector2[0];
}

// A sum too small or too large to square (or a zero one) is scaled by its
// largest component first; one that holds no finite direction becomes zero.
static void normalize_odd(vert_struct *v) {
  double x = v->x, y = v->y, z = v->z;
  if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(z))) {
    v->x = v->y = v->z = 0.0;
    return;
  }
  double m = std::fmax(std::fabs(x), std::fmax(std::fabs(y), std::fabs(z)));
  if (m == 0.0) {
    return;  // no direction at all: stays (0, 0, 0)
  }
  x /= m;
  y /= m;
  z /= m;
  double LAmag = 1.0 / std::sqrt(x * x + y * y + z * z);
  v->x = x * LAmag;
  v->y = y * LAmag;
  v->z = z * LAmag;
}

// Scales one entry, as normalize does.
static inline void normalize_one(vert_struct *v) {
  double x = v->x, y = v->y, z = v->z;
  double square = x * x + y * y + z * z;
  if (!(square >= DBL_MIN && square <= DBL_MAX)) {
    normalize_odd(v);
    return;
  }
  double LAmag = 1.0 / std::sqrt(square);
  v->x = x * LAmag;
  v->y = y * LAmag;
  v->z = z * LAmag;
}

void normalize(vert_struct *nvertices, int vert) {
  int i = 0;
#if MESHLARK_SSE2
  // Two entries at a time, each component of both in one register: the
  // same operations in the same order, so the same results.
  const __m128d least = _mm_set1_pd(DBL_MIN);
  const __m128d most = _mm_set1_pd(DBL_MAX);
  const __m128d one = _mm_set1_pd(1.0);
  for (; i + 1 < vert; i += 2) {
    auto *d = reinterpret_cast<double *>(&nvertices[i]);
    __m128d a = _mm_loadu_pd(d);      // x0 y0
    __m128d b = _mm_loadu_pd(d + 2);  // z0 x1
    __m128d c = _mm_loadu_pd(d + 4);  // y1 z1
    __m128d x = _mm_shuffle_pd(a, b, 2);
    __m128d y = _mm_shuffle_pd(a, c, 1);
    __m128d z = _mm_shuffle_pd(b, c, 2);
    __m128d square = _mm_add_pd(_mm_add_pd(_mm_mul_pd(x, x), _mm_mul_pd(y, y)),
                                _mm_mul_pd(z, z));
    __m128d usual =
        _mm_and_pd(_mm_cmpge_pd(square, least), _mm_cmple_pd(square, most));
    if (_mm_movemask_pd(usual) != 3) {
      normalize_one(&nvertices[i]);
      normalize_one(&nvertices[i + 1]);
      continue;
    }
    __m128d LAmag = _mm_div_pd(one, _mm_sqrt_pd(square));
    x = _mm_mul_pd(x, LAmag);
    y = _mm_mul_pd(y, LAmag);
    z = _mm_mul_pd(z, LAmag);
    _mm_storeu_pd(d, _mm_unpacklo_pd(x, y));
    _mm_storeu_pd(d + 2, _mm_shuffle_pd(z, x, 2));
    _mm_storeu_pd(d + 4, _mm_unpackhi_pd(y, z));
  }
#endif
  for (; i < vert; i++) {
    normalize_one(&nvertices[i]);
  }
}

void generate_normals(const face_struct *faces, int num_faces,
                      const vert_struct *vertices, int num_vert,
                      vert_struct *nvertices, bool scale) {
  reset_strip();
#if MESHLARK_FAST_PATHS
  if (generate_normals_in_parts(faces, num_faces, vertices, num_vert,
                                nvertices, scale)) {
    return;
  }
#endif
  for (int i = 0; i < num_faces; i++) {
    const face_struct &f = faces[i];
    if (f.tri_strip != 2) {
      normal_defer_reset();
    }
    if (fed_face(f, nvertices, num_vert)) {
      normal_pairs(f.index, f.num / 2, vertices, nvertices);
    }
  }
  reset_strip();
  if (scale) {
    normalize(nvertices, num_vert);
  }
}

MESHLARK_END_NAMESPACE
