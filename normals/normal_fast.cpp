// SPDX-License-Identifier: MIT
// The fast path of generate_normals, beside the plain loop in normal.cpp: a
// large model's normals in parts by vertex range, on threads of their own.
// Every range is walked over the faces in file order with the strip steps
// of the plain code, adding only into the entries of its own vertices, so
// each sum takes its terms in the plain order and comes out bit for bit the
// same; the walk steps over the stretches of faces that reach none of the
// range's vertices.
#include <atomic>
#include <cstddef>
#include <new>

#include "normals/fast_paths.h"
#include "normals/normal.h"
#include "normals/work_in_parts.h"

MESHLARK_BEGIN_NAMESPACE

// The faces are read twice, once for the stretches' reach and once to walk
// them, so P threads take about 2/P of the plain loop's time: fewer than
// three gain nothing. Past eight the memory is busy enough that more lose,
// and a thread pays for its start from about this many faces on (measured
// on a 1M-triangle grid: 7.0 ms plain, 2.4 ms on seven threads, 2.8 ms on
// fifteen). A smaller model is left to the plain loop, and to the reader's
// feeding as it reads.
static const long long least_faces_a_part = 131072;
static const int fewest_parts = 3;
static const int most_parts = 8;

static int normal_parts(long long faces) {
  int parts = parts_for(faces, least_faces_a_part);
  parts = parts < most_parts ? parts : most_parts;
  return parts < fewest_parts ? 1 : parts;
}

bool normals_in_parts(long long faces) { return normal_parts(faces) > 1; }

#if MESHLARK_FAST_PATHS

namespace {

// The lowest and highest vertex number that the fed faces of one stretch
// name (lo > hi: none), once a thread has found them (ready).
struct stretch_reach {
  std::atomic<int> ready;
  int lo;
  int hi;
};

// The threads take the stretches' reach, then the vertex ranges, one at a
// time as they come free: a thread that starts late or is held up by the
// rest of the machine leaves its share to the others.
struct normals_job {
  const face_struct *faces;
  int num_faces;
  const vert_struct *vertices;
  int num_vert;
  vert_struct *nvertices;
  bool scale;
  int ranges;
  int stretch_faces;  // faces in a stretch, the last one shorter
  int stretches;
  stretch_reach *reach;
  std::atomic<int> next_stretch;
  std::atomic<int> next_range;
};

// The strip state of the plain steps, kept by vertex number and pointer;
// last[k] -1: no corner in slot k.
struct walk_strip {
  ptrdiff_t last[2];
  const vert_struct *p[2];
  int index;
  int start;
};

void reset(walk_strip *s) {
  s->last[0] = -1;
  s->last[1] = -1;
  s->index = 0;
  s->start = 1;
}

// A stretch that starts inside a strip may add into corners of the faces
// before it, in the strip's first triangle: those back to the strip's
// start count too, and every vertex when that start is further back.
static const int most_faces_back = 16;

void find_reach(const normals_job &j, int s, int *lo, int *hi) {
  int first = s * j.stretch_faces;
  int end = first + j.stretch_faces < j.num_faces ? first + j.stretch_faces
                                                  : j.num_faces;
  int from = first;
  while (from > 0 && j.faces[from].tri_strip == 2) {
    if (first - from == most_faces_back) {
      *lo = 0;
      *hi = j.num_vert - 1;
      return;
    }
    from--;
  }
  ptrdiff_t least = j.num_vert, most = -1;
  for (int i = from; i < end; i++) {
    const face_struct &f = j.faces[i];
    if (!fed_face(f, j.nvertices, j.num_vert)) {
      continue;
    }
    for (int c = 1; c < f.num; c += 2) {
      ptrdiff_t v = f.index[c] - j.vertices;
      least = v < least ? v : least;
      most = v > most ? v : most;
    }
  }
  *lo = int(least);
  *hi = int(most);
}

void reach_of(const normals_job &j, int s, int *lo, int *hi) {
  const stretch_reach &r = j.reach[s];
  if (r.ready.load(std::memory_order_acquire)) {
    *lo = r.lo;
    *hi = r.hi;
  } else {
    find_reach(j, s, lo, hi);
  }
}

// Faces [from, to) with the plain strip steps, adding only into entries lo
// to hi-1; a triangle whose sums all fall outside is not computed.
void walk_faces(const normals_job &j, int from, int to, ptrdiff_t lo,
                ptrdiff_t hi, walk_strip *s) {
  const size_t width = size_t(hi - lo);
  auto mine = [&](ptrdiff_t v) { return size_t(v - lo) < width; };
  auto add = [&](ptrdiff_t v, double nx, double ny, double nz) {
    vert_struct &e = j.nvertices[v];
    e.x += nx;
    e.y += ny;
    e.z += nz;
  };
  for (int i = from; i < to; i++) {
    const face_struct &f = j.faces[i];
    if (f.tri_strip != 2) {
      reset(s);
    }
    if (!fed_face(f, j.nvertices, j.num_vert)) {
      continue;
    }
    for (int c = 1; c < f.num; c += 2) {
      const vert_struct *v = f.index[c];
      ptrdiff_t id = v - j.vertices;
      ptrdiff_t into = s->last[s->index];
      ptrdiff_t stays = s->last[1 - s->index];
      if (into != -1) {
        if (id == stays) {
          s->index = 1 - s->index;
          continue;
        }
        bool first = s->start != 0;
        if (mine(id) || (first && (mine(into) || mine(stays)))) {
          const vert_struct *a = s->p[0], *b = s->p[1];
          double nx, ny, nz;
          get_normal(a->x, a->y, a->z, b->x, b->y, b->z, v->x, v->y, v->z,
                     &nx, &ny, &nz);
          if (first) {
            if (mine(into)) {
              add(into, nx, ny, nz);
            }
            if (mine(stays)) {
              add(stays, nx, ny, nz);
            }
          }
          if (mine(id)) {
            add(id, nx, ny, nz);
          }
        }
        s->start = 0;
      }
      s->last[s->index] = id;
      s->p[s->index] = v;
      s->index = 1 - s->index;
    }
  }
}

// The sums of vertex range k, walking every stretch that reaches it in
// order, then their scaling.
void walk_range(const normals_job &j, int k) {
  ptrdiff_t lo = ptrdiff_t((long long)j.num_vert * k / j.ranges);
  ptrdiff_t hi = ptrdiff_t((long long)j.num_vert * (k + 1) / j.ranges);
  if (hi == lo) {
    return;
  }
  walk_strip strip;
  reset(&strip);
  int walked_to = 0;  // strip holds the state before this face
  for (int s = 0; s < j.stretches; s++) {
    int rlo, rhi;
    reach_of(j, s, &rlo, &rhi);
    if (rlo > rhi || rhi < lo || rlo >= hi) {
      continue;
    }
    int first = s * j.stretch_faces;
    int end = first + j.stretch_faces < j.num_faces ? first + j.stretch_faces
                                                    : j.num_faces;
    if (walked_to < first && j.faces[first].tri_strip == 2) {
      // The stretch continues a strip from faces stepped over: their steps
      // again, from the last reset among them or from where the walk was.
      // They reach none of this range's vertices, so they only move the
      // strip.
      int from = first;
      while (from > walked_to && j.faces[from].tri_strip == 2) {
        from--;
      }
      walk_faces(j, from, first, lo, hi, &strip);
    }
    walk_faces(j, first, end, lo, hi, &strip);
    walked_to = end;
  }
  if (j.scale) {
    normalize(j.nvertices + lo, int(hi - lo));
  }
}

// One thread: stretches' reach for the others to use while any is left,
// then vertex ranges.
void run_thread(normals_job &j) {
  for (;;) {
    int s = j.next_stretch.fetch_add(1, std::memory_order_relaxed);
    if (s >= j.stretches) {
      break;
    }
    stretch_reach &r = j.reach[s];
    find_reach(j, s, &r.lo, &r.hi);
    r.ready.store(1, std::memory_order_release);
  }
  for (;;) {
    int k = j.next_range.fetch_add(1, std::memory_order_relaxed);
    if (k >= j.ranges) {
      break;
    }
    walk_range(j, k);
  }
}

}  // namespace

bool generate_normals_in_parts(const face_struct *faces, int num_faces,
                               const vert_struct *vertices, int num_vert,
                               vert_struct *nvertices, bool scale) {
  int threads = normal_parts(num_faces);
  if (threads < 2 || num_vert <= 0) {
    return false;
  }
  // Four vertex ranges a thread, and stretches of up to a thousand faces:
  // fine enough that a range steps over most of a model whose faces follow
  // its vertices, few enough that finding their reach and looking at it
  // costs nothing to speak of.
  normals_job job;
  job.faces = faces;
  job.num_faces = num_faces;
  job.vertices = vertices;
  job.num_vert = num_vert;
  job.nvertices = nvertices;
  job.scale = scale;
  job.ranges = 4 * threads;
  long long per = (long long)num_faces / (16LL * job.ranges);
  job.stretch_faces = per < 1 ? 1 : per > 1024 ? 1024 : int(per);
  job.stretches = int((num_faces + (long long)job.stretch_faces - 1) /
                      job.stretch_faces);
  job.reach = new (std::nothrow) stretch_reach[size_t(job.stretches)];
  if (job.reach == nullptr) {
    return false;
  }
  for (int s = 0; s < job.stretches; s++) {
    job.reach[s].ready.store(0, std::memory_order_relaxed);
  }
  job.next_stretch.store(0, std::memory_order_relaxed);
  job.next_range.store(0, std::memory_order_relaxed);
  auto work = [&job](int) { run_thread(job); };
  run_in_parts(threads, work);
  delete[] job.reach;
  return true;
}

#endif

MESHLARK_END_NAMESPACE
