// SPDX-License-Identifier: MIT
// The fast path of the ASCII STL reader, beside the plain reading in
// stl.cpp: the mapped file cut into parts at facets, each part counted and
// then read on a thread of its own, straight into the records at its place.
// A part that meets anything the plain reading would tell of, or a form
// this one does not take, sends the whole file to the plain reading, so
// every message stays that reading's.
#include "normals/fast_paths.h"

#if MESHLARK_FAST_PATHS
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "model/bytes_in/byte_stream.h"
#include "model/bytes_in/file_reading.h"
#include "model/formats.h"
#include "model/mesh.h"
#include "model/obj_grammar/numbers.h"
#include "model/stl/stl.h"
#include "normals/work_in_parts.h"

#if MESHLARK_SSE2
#include <emmintrin.h>
#endif

MESHLARK_BEGIN_NAMESPACE

// Below this many bytes a part costs more in its thread's start than it
// saves.
static const long long least_part_bytes = 1 << 20;

// At most as many parts as run_in_parts makes.
static const int most_parts = 64;

namespace {

// A stretch of the file as the cuts fall, and the first facet in it.
struct stretch {
  const char *first;  // its first "facet" word, or nullptr
  stl_counts before;  // what is counted before first (all, without one)
  stl_counts after;   // and from first on
};

// A part: the facets from begin to end, read into the records from facet
// number facet on.
struct part {
  const char *begin;
  const char *end;
  stl_counts counted;
  long long facet;
  double box[6];
  bool regular;  // read whole, with nothing the plain reading would tell
};

struct fast_reading {
  const char *text;
  const char *end;
  int cuts;
  stretch stretches[most_parts];
  int parts;
  part in[most_parts];
  stl_records t;
};

}  // namespace

static bool is_space(char c) { return is_space_byte(c); }

// The first "facet" word that starts in [from, to).
static const char *first_facet(const char *from, const char *to,
                               const char *text, const char *end) {
  for (const char *q = from;
       (q = static_cast<const char *>(
            std::memchr(q, 'f', size_t(to - q)))) != nullptr;
       q++) {
    if (q > text && is_space(q[-1]) && end - q > 5 &&
        std::memcmp(q, "facet", 5) == 0 && is_space(q[5])) {
      return q;
    }
  }
  return nullptr;
}

// Steps over the word w of n bytes at *p, which white space or the end of
// the text must follow; false when it is not there.
static inline bool take_word(const char **p, const char *end, const char *w,
                             size_t n) {
  const char *q = *p;
  while (q < end && is_space(*q)) {
    q++;
  }
  if (size_t(end - q) < n || std::memcmp(q, w, n) != 0 ||
      (size_t(end - q) > n && !is_space(q[n]))) {
    return false;
  }
  *p = q + n;
  return true;
}

// Reads the number word at *p as the plain reading does; false for a word
// that is no number as a whole, or longer than that reading takes.
static inline bool take_number(const char **p, const char *end, double *v) {
  const char *q = *p;
  while (q < end && is_space(*q)) {
    q++;
  }
  const char *after = read_double(q, end, end, v);
  if (after == nullptr || size_t(after - q) > longest_word ||
      (after < end && !is_space(*after))) {
    return false;
  }
  *p = after;
  return true;
}

static inline bool take_three(const char **p, const char *end, double v[3]) {
  return take_number(p, end, &v[0]) && take_number(p, end, &v[1]) &&
         take_number(p, end, &v[2]);
}

// Reads the facets of the part; false at anything irregular.
static bool read_part(const fast_reading &f, part *pt) {
  const char *p = pt->begin, *const e = pt->end, *const end = f.end;
  long long facet = pt->facet;
  const long long last = facet + pt->counted.facets;
  double *box = pt->box;
  const stl_records &t = f.t;
  for (;;) {
    while (p < e && is_space(*p)) {
      p++;
    }
    if (p == e) {
      break;
    }
    if (take_word(&p, end, "solid", 5) || take_word(&p, end, "endsolid", 8)) {
      // The solid's name, the rest of the line, read past.
      auto *nl =
          static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
      p = nl != nullptr ? nl + 1 : end;
      if (p > e) {
        return false;
      }
      continue;
    }
    double n[3];
    if (facet == last || !take_word(&p, end, "facet", 5) ||
        !take_word(&p, end, "normal", 6) || !take_three(&p, end, n) ||
        !take_word(&p, end, "outer", 5) || !take_word(&p, end, "loop", 4)) {
      return false;
    }
    vert_struct *v = &t.vertices[3 * facet];
    for (int k = 0; k < 3; k++) {
      double c[3];
      if (!take_word(&p, end, "vertex", 6) || !take_three(&p, end, c) ||
          !std::isfinite(c[0]) || !std::isfinite(c[1]) ||
          !std::isfinite(c[2])) {
        return false;
      }
      v[k] = vert_struct{c[0], c[1], c[2]};
      save_bounding_box(c[0], c[1], c[2], &box[0], &box[1], &box[2], &box[3],
                        &box[4], &box[5]);
    }
    if (!take_word(&p, end, "endloop", 7) ||
        !take_word(&p, end, "endfacet", 8) || p > e) {
      return false;
    }
    t.nvertices[facet] = vert_struct{n[0], n[1], n[2]};
    make_stl_facet(t, facet, 3 * facet, 3);
    facet++;
  }
  return facet == last;
}

void count_stl_words_fast(const char *from, const char *to, const char *begin,
                          const char *end, stl_counts *n) {
  const char *q = from;
#if MESHLARK_SSE2
  // Sixteen bytes at a time, their 'f' and 'v' bytes found at once and
  // each looked at as count_stl_words looks at it; the tail by that
  // function. A memchr a letter costs more than the scan between them.
  long long facets = 0, corners = 0;
  for (; to - q >= 16; q += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
    unsigned f =
        unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('f'))));
    unsigned c =
        unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('v'))));
    for (; f != 0; f &= f - 1) {
      const char *w = q + __builtin_ctz(f);
      facets += end - w >= 5 && std::memcmp(w, "facet", 5) == 0 &&
                !(w - begin >= 3 && std::memcmp(w - 3, "end", 3) == 0);
    }
    for (; c != 0; c &= c - 1) {
      const char *w = q + __builtin_ctz(c);
      corners += end - w >= 6 && std::memcmp(w, "vertex", 6) == 0;
    }
  }
  n->facets += facets;
  n->corners += corners;
#endif
  count_stl_words(q, to, begin, end, n);
}

// The plain reading's counts of the stretch k of the file, and its first
// facet.
static void count_stretch(fast_reading *f, int k) {
  const long long size = f->end - f->text;
  const char *cut = f->text + size * k / f->cuts;
  const char *next = k + 1 == f->cuts ? f->end
                                      : f->text + size * (k + 1) / f->cuts;
  // One thread maps its pages in one call rather than a fault every few of
  // them; many threads doing so at once wait on each other and took longer
  // than their own faults.
  if (f->cuts == 1) {
    prefault_span(cut, next);
  }
  stretch &s = f->stretches[k];
  s.first = k == 0 ? f->text : first_facet(cut, next, f->text, f->end);
  s.before = s.after = stl_counts{};
  const char *split = s.first != nullptr ? s.first : next;
  count_stl_words_fast(cut, split, f->text, f->end, &s.before);
  count_stl_words_fast(split, next, f->text, f->end, &s.after);
}

// The parts, each from one stretch's first facet to the next's, and where
// their facets go: after those of the parts before.
static void make_parts(fast_reading *f) {
  f->parts = 0;
  long long facets = 0;
  for (int k = 0; k < f->cuts; k++) {
    const stretch &s = f->stretches[k];
    part *last = f->parts > 0 ? &f->in[f->parts - 1] : nullptr;
    if (last != nullptr) {
      last->counted.facets += s.before.facets;
      last->counted.corners += s.before.corners;
    }
    if (s.first == nullptr) {
      continue;
    }
    if (last != nullptr) {
      last->end = s.first;
      facets += last->counted.facets;
    }
    part &p = f->in[f->parts++];
    p.begin = s.first;
    p.end = f->end;
    p.counted = s.after;
    p.facet = facets;
    p.box[0] = p.box[2] = p.box[4] = -HUGE_VAL;
    p.box[1] = p.box[3] = p.box[5] = HUGE_VAL;
    p.regular = false;
  }
}

// Runs work(f, k) for every k below count in parts, each guarded; false
// when the file shrank under one of them.
static bool run_parts(fast_reading *f, int count,
                      void (*work)(fast_reading *f, int k)) {
  struct piece {
    fast_reading *f;
    int k;
    void (*work)(fast_reading *f, int k);
  };
  std::atomic<bool> shrunk{false};
  auto each = [&](int k) {
    piece p = {f, k, work};
    auto run = [](void *state) {
      auto *q = static_cast<piece *>(state);
      q->work(q->f, q->k);
    };
    if (!run_guarded(run, &p)) {
      shrunk.store(true);
    }
  };
  run_in_parts(count, each);
  return !shrunk.load();
}

namespace {

struct fast_job {
  int fd;
  long long size;
  reading_log *r;
  model_records *m;
  double *box;
  bool taken;
  read_status status;
  stl_left_records *left;
};

}  // namespace

static pass_end read_mapped(file_text *text, void *state) {
  auto *job = static_cast<fast_job *>(state);
  if (text->text == nullptr || (long long)text->size != job->size) {
    return PASS_DONE;
  }
  fast_reading f;
  f.text = text->text;
  f.end = text->text + text->size;
  f.cuts = parts_for(job->size, least_part_bytes);
  if (f.cuts > most_parts) {
    f.cuts = most_parts;
  }
  bool shrunk = !run_parts(&f, f.cuts, count_stretch);
  bool whole = !shrunk;
  stl_counts n;
  for (int k = 0; k < f.cuts; k++) {
    n.facets += f.stretches[k].before.facets + f.stretches[k].after.facets;
    n.corners += f.stretches[k].before.corners + f.stretches[k].after.corners;
  }
  // Every facet of three corners, or the plain reading reads the file.
  // From here on, what the plain reading does after its count, told alike.
  whole = whole && n.corners == 3 * n.facets;
  if (whole) {
    job->taken = true;
    job->status = between_two_passes(job->r, job->fd, job->size);
    if (job->status == READ_OK) {
      job->status = take_counted_records(job->r, n, &f.t);
    }
  }
  if (whole && job->status == READ_OK) {
    make_parts(&f);
    shrunk = !run_parts(&f, f.parts, [](fast_reading *g, int k) {
      part &p = g->in[k];
      p.regular = p.counted.corners == 3 * p.counted.facets && read_part(*g, &p);
    });
    whole = !shrunk;
    for (int k = 0; k < f.parts; k++) {
      whole = whole && f.in[k].regular;
    }
    job->taken = whole;
    if (whole) {
      // Each part's box as its two corners, in order: what widening the
      // box by every vertex in turn gives, the strict comparisons keeping
      // the same value on a tie. A part with no vertex has no box.
      double *b = job->box;
      for (int k = 0; k < f.parts; k++) {
        const double *pb = f.in[k].box;
        if (f.in[k].counted.facets == 0) {
          continue;
        }
        save_bounding_box(pb[0], pb[2], pb[4], &b[0], &b[1], &b[2], &b[3],
                          &b[4], &b[5]);
        save_bounding_box(pb[1], pb[3], pb[5], &b[0], &b[1], &b[2], &b[3],
                          &b[4], &b[5]);
      }
      give_stl_records(f.t, n.facets, n.corners, job->m);
    } else {
      // The records go to the plain reading as they were taken, rather
      // than a second set beside them.
      const size_t facets = size_t(n.facets), corners = size_t(n.corners);
      std::memset(f.t.vertices, 0, corners * sizeof(vert_struct));
      std::memset(f.t.nvertices, 0, facets * sizeof(vert_struct));
      std::memset(f.t.faces, 0, facets * sizeof(face_struct));
      std::memset(f.t.corners, 0, 2 * corners * sizeof(vert_struct *));
      *job->left = stl_left_records{true, n, f.t};
    }
  }
  return shrunk ? PASS_SHRUNK : PASS_DONE;
}

bool read_ascii_stl_fast(int fd, long long size, reading_log *r,
                         model_records *m, double box[6], read_status *status,
                         stl_left_records *left) {
  fast_job job = {fd, size, r, m, box, false, READ_OK, left};
  run_over_file(fd, read_mapped, &job);
  *status = job.status;
  return job.taken;
}

MESHLARK_END_NAMESPACE
#endif
