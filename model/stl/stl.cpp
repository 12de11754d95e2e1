// SPDX-License-Identifier: MIT
// The STL reader: a binary STL in one pass, its count told by its size; an
// ASCII STL in two, the first counting the facets and corners.
#include "model/stl/stl.h"

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "model/records/blocks.h"
#include "model/bytes_in/byte_stream.h"
#include "model/formats.h"
#include "model/mesh.h"
#include "model/obj_grammar/numbers.h"

MESHLARK_BEGIN_NAMESPACE

// untouched: the pages are left for the reading to fault in as it writes
// them (take_untouched_block).
static read_status take_stl_records(reading_log *r, long long facets,
                                    long long corners, bool untouched,
                                    stl_records *t) {
  if (!records_fit(r, corners, facets, facets, 2 * corners)) {
    return READ_TOO_LARGE;
  }
  void *(*take)(size_t, size_t) = untouched ? take_untouched_block : take_block;
  t->vertices =
      static_cast<vert_struct *>(take(size_t(corners), sizeof(vert_struct)));
  t->nvertices =
      static_cast<vert_struct *>(take(size_t(facets), sizeof(vert_struct)));
  t->faces =
      static_cast<face_struct *>(take(size_t(facets), sizeof(face_struct)));
  t->corners = static_cast<vert_struct **>(
      take(size_t(2 * corners), sizeof(vert_struct *)));
  if (t->vertices == nullptr || t->nvertices == nullptr ||
      t->faces == nullptr || t->corners == nullptr) {
    fail(r, "out of memory");
    return READ_NO_MEMORY;
  }
  return READ_OK;
}

void make_stl_facet(const stl_records &t, long long facet, long long first,
                    int k) {
  vert_struct *n = &t.nvertices[facet];
  const vert_struct *v = &t.vertices[first];
  if (!usable_normal(*n)) {
    facet_normal(&v[0], &v[1], &v[2], n);
  }
  vert_struct **c = &t.corners[2 * first];
  for (int i = 0; i < k; i++) {
    c[2 * i] = n;
    c[2 * i + 1] = &t.vertices[first + i];
  }
  face_struct *f = &t.faces[facet];
  f->tri_strip = 0;
  f->num = 2 * k;
  f->index = c;
}

void give_stl_records(const stl_records &t, long long facets,
                      long long corners, model_records *m) {
  m->faces = t.faces;
  m->num_faces = int(facets);
  m->vertices = t.vertices;
  m->num_vert = int(corners);
  m->nvertices = t.nvertices;
  m->num_nvert = int(facets);
  // The flag of a file with normals is their count; with no facet at all,
  // that of an OBJ file without faces.
  m->normals = facets > 0 ? int(facets) : 1;
}

static void widen(double box[6], const vert_struct &v) {
  save_bounding_box(v.x, v.y, v.z, &box[0], &box[1], &box[2], &box[3],
                    &box[4], &box[5]);
}

// Binary STL ------------------------------------------------------------

// A little-endian float, loaded byte by byte so that every machine reads
// the same value.
static double le_float(const char *p) {
  auto *b = reinterpret_cast<const unsigned char *>(p);
  uint32_t u = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
               uint32_t(b[3]) << 24;
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// The point of three floats at p; false when one is not finite (it is then
// 0).
static bool take_point(const char *p, vert_struct *v) {
  double x = le_float(p), y = le_float(p + 4), z = le_float(p + 8);
  bool finite = std::isfinite(x) && std::isfinite(y) && std::isfinite(z);
  v->x = std::isfinite(x) ? x : 0.0;
  v->y = std::isfinite(y) ? y : 0.0;
  v->z = std::isfinite(z) ? z : 0.0;
  return finite;
}

// The corners of a facet, its bytes at f, into v[0, 3); false when a
// coordinate was not finite.
static inline bool take_corners(const char *f, vert_struct *v) {
  bool finite = take_point(f + 12, &v[0]);
  finite &= take_point(f + 24, &v[1]);
  finite &= take_point(f + 36, &v[2]);
  return finite;
}

// The normal and the face of the facet i, its bytes at f, its corners in
// place.
static inline void take_normal(const char *f, const stl_records &t,
                               long long i) {
  vert_struct *n = &t.nvertices[i];
  n->x = le_float(f);
  n->y = le_float(f + 4);
  n->z = le_float(f + 8);
  make_stl_facet(t, i, 3 * i, 3);
}

bool take_binary_facets(const char *f, const stl_records &t, long long first,
                        long long end, double box[6]) {
  for (long long i = first; i < end; i++, f += stl_facet_bytes) {
    vert_struct *v = &t.vertices[3 * i];
    if (!take_corners(f, v)) {
      return false;
    }
    for (int k = 0; k < 3; k++) {
      widen(box, v[k]);
    }
    take_normal(f, t, i);
  }
  return true;
}

namespace {

struct binary_reading {
  reading_log *r;
  long long facets;  // the whole facets the size holds
  stl_records t;
  double *box;
};

}  // namespace

static read_status read_facets(byte_stream *s, void *state) {
  auto *b = static_cast<binary_reading *>(state);
  const stl_records &t = b->t;
  if (bytes_at_hand(s, stl_header_bytes) < size_t(stl_header_bytes)) {
    fail(b->r, "the file changed while it was read; not read");
    return READ_CHANGED;
  }
  s->p += stl_header_bytes;
  for (long long i = 0; i < b->facets; i++) {
    if (bytes_at_hand(s, stl_facet_bytes) < size_t(stl_facet_bytes)) {
      fail(b->r, "the file changed while it was read; not read");
      return READ_CHANGED;
    }
    vert_struct *v = &t.vertices[3 * i];
    if (!take_corners(s->p, v)) {
      warn_at(b->r, "facet", i + 1,
              "a coordinate is not a finite number; read as 0");
    }
    for (int k = 0; k < 3; k++) {
      widen(b->box, v[k]);
    }
    take_normal(s->p, t, i);
    s->p += stl_facet_bytes;
  }
  return READ_OK;
}

read_status read_binary_stl(int fd, long long size, reading_log *r,
                            model_records *m, double box[6]) {
  unsigned char head[stl_header_bytes];
  if (pread(fd, head, sizeof head, 0) != ssize_t(sizeof head)) {
    fail(r, "the file changed while it was read; not read");
    return READ_CHANGED;
  }
  const unsigned char *c = head + 80;
  unsigned long long count = uint32_t(c[0]) | uint32_t(c[1]) << 8 |
                             uint32_t(c[2]) << 16 | uint32_t(c[3]) << 24;
  long long facets = (size - stl_header_bytes) / stl_facet_bytes;
  long long part = (size - stl_header_bytes) % stl_facet_bytes;
  if (facets > INT_MAX / 3) {
    fail(r, "more than %d facets; too large to read", INT_MAX / 3);
    return READ_TOO_LARGE;
  }
  // What the header and the size disagree about, told once: the facets
  // the size holds are read.
  if (part != 0 && count == (unsigned long long)facets + 1) {
    warn_at(r, "facet", facets + 1,
            "cut short after %lld of its %lld bytes; left out", part,
            stl_facet_bytes);
  } else if (count != (unsigned long long)facets) {
    warn_at(r, "header", -1,
            "it counts %llu facets, but the file holds %lld%s; those are "
            "read",
            count, facets, part != 0 ? " and part of one more" : "");
  } else if (part != 0) {
    warn_at(r, "header", -1,
            "%lld bytes after the last of its %lld facets are read past", part,
            facets);
  }
  binary_reading b = {r, facets, {}, box};
  // The one point where the fast path is chosen: a file of many facets,
  // read in parts, each part first touching its own share of the records.
  int parts = 1;
#if MESHLARK_FAST_PATHS
  parts = binary_stl_parts(size, facets);
#endif
  read_status status =
      take_stl_records(r, facets, 3 * facets, parts > 1, &b.t);
  if (status == READ_OK) {
#if MESHLARK_FAST_PATHS
    if (parts > 1 &&
        read_binary_stl_fast(fd, size, parts, b.t, facets, box)) {
      give_stl_records(b.t, facets, 3 * facets, m);
      return READ_OK;
    }
#endif
    status = run_bytes_pass(fd, r, read_facets, &b);
  }
  if (status == READ_OK) {
    give_stl_records(b.t, facets, 3 * facets, m);
  }
  return status;
}

// ASCII STL --------------------------------------------------------------

// The words of an ASCII STL. A "solid" or "endsolid" word takes the rest of
// its line with it (the solid's name), in both passes alike.
enum stl_word {
  WORD_END,  // no word left
  WORD_SOLID,
  WORD_ENDSOLID,
  WORD_FACET,
  WORD_NORMAL,
  WORD_OUTER,
  WORD_LOOP,
  WORD_VERTEX,
  WORD_ENDLOOP,
  WORD_ENDFACET,
  WORD_OTHER,  // a number, or a word out of place
};

static const char *const word_names[] = {
    "the end",  "solid",  "endsolid", "facet",    "normal",
    "outer",    "loop",   "vertex",   "endloop",  "endfacet",
};

// The kind of a word, by its length and then its bytes.
static stl_word kind_of_word(const word &w) {
  const char *p = w.begin;
  auto is = [p](const char *name, size_t n) {
    return std::memcmp(p, name, n) == 0;
  };
  switch (w.end - w.begin) {
  case 4: return is("loop", 4) ? WORD_LOOP : WORD_OTHER;
  case 5:
    return is("facet", 5)   ? WORD_FACET
           : is("solid", 5) ? WORD_SOLID
           : is("outer", 5) ? WORD_OUTER
                            : WORD_OTHER;
  case 6:
    return is("vertex", 6)   ? WORD_VERTEX
           : is("normal", 6) ? WORD_NORMAL
                             : WORD_OTHER;
  case 7: return is("endloop", 7) ? WORD_ENDLOOP : WORD_OTHER;
  case 8:
    return is("endfacet", 8)   ? WORD_ENDFACET
           : is("endsolid", 8) ? WORD_ENDSOLID
                               : WORD_OTHER;
  default: return WORD_OTHER;
  }
}

static stl_word next_stl_word(byte_stream *s, word *w) {
  if (!next_word(s, w)) {
    return WORD_END;
  }
  // Numbers are the common words: they are told by their first byte.
  unsigned char c = static_cast<unsigned char>(*w->begin);
  if (c < 'a' || c > 'v') {
    return WORD_OTHER;
  }
  stl_word k = kind_of_word(*w);
  if (k == WORD_SOLID || k == WORD_ENDSOLID) {
    skip_line(s);
  }
  return k;
}

void count_stl_words(const char *from, const char *to, const char *begin,
                     const char *end, stl_counts *n) {
  for (const char *q = from;
       (q = static_cast<const char *>(
            std::memchr(q, 'f', size_t(to - q)))) != nullptr;
       q++) {
    if (end - q >= 5 && std::memcmp(q, "facet", 5) == 0 &&
        !(q - begin >= 3 && std::memcmp(q - 3, "end", 3) == 0)) {
      n->facets++;
    }
  }
  for (const char *q = from;
       (q = static_cast<const char *>(
            std::memchr(q, 'v', size_t(to - q)))) != nullptr;
       q++) {
    n->corners += end - q >= 6 && std::memcmp(q, "vertex", 6) == 0;
  }
}

read_status take_counted_records(reading_log *r, const stl_counts &n,
                                 stl_records *t) {
  if (n.facets > INT_MAX || n.corners > INT_MAX / 2) {
    fail(r, "more than %d facets or corners; too large to read", INT_MAX / 2);
    return READ_TOO_LARGE;
  }
  return take_stl_records(r, n.facets, n.corners, false, t);
}

// The counts of count_stl_words over the whole file, for the records' room:
// a scan for two letters, not a walk over the words; the second pass does
// that.
static read_status count_words(byte_stream *s, void *state) {
  auto *n = static_cast<stl_counts *>(state);
  // Three bytes before the scan are kept at hand, for the "end" before a
  // "facet" the last scan left off at.
  size_t behind = 0;
  for (;;) {
    const size_t have = bytes_at_hand(s, 64);
    if (have <= behind) {
      break;
    }
    // Fewer than asked: the rest of the file, scanned to its end. Else the
    // scan leaves room after a start for the longest word looked for.
    const bool last = have < 64;
    const char *stop = last ? s->end : s->end - 8;
    count_stl_words(s->p + behind, stop, s->p, s->end, n);
    if (last) {
      break;
    }
    s->p = stop - 3;
    behind = 3;
  }
  return READ_OK;
}

namespace {

struct ascii_reading {
  reading_log *r;
  stl_counts counted;
  stl_records t;
  double *box;
  long long facets = 0;   // facets begun
  long long corners = 0;  // corners read
  long long broken = 0;   // facets left out for their words
  bool changed = false;
  word w;                  // the word last given
  long long facet_line = 0;  // the line of the facet being read
};

}  // namespace

// The word last given, for a message.
static quoted shown_word(const ascii_reading &a, stl_word k) {
  if (k == WORD_OTHER) {
    return quote(a.w.begin, size_t(a.w.end - a.w.begin));
  }
  quoted q;
  std::snprintf(q.text, sizeof q.text, "%s", word_names[k]);
  return q;
}

// A facet whose words break the form: the first is told, with its line.
static void tell_broken(ascii_reading *a, stl_word found, const char *expected) {
  if (a->broken++ == 0) {
    quoted q = shown_word(*a, found);
    if (found == WORD_END) {
      warn(a->r, a->facet_line,
           "the text ends inside this facet, before \"%s\"; it is left out",
           expected);
    } else {
      warn(a->r, a->w.line,
           "\"%s\" where \"%s\" belongs; the facet is left out", q.text,
           expected);
    }
  }
}

// A number word; false (told) when the next word is none. The bytes at
// hand after it may be looked at in whole words.
static bool read_number(ascii_reading *a, byte_stream *s, double *value,
                        stl_word *k) {
  *k = next_stl_word(s, &a->w);
  if (*k != WORD_OTHER || a->w.cut ||
      read_double(a->w.begin, a->w.end, s->end, value) != a->w.end) {
    tell_broken(a, *k, "a number");
    return false;
  }
  return true;
}

// Reads one facet after its "facet" word; gives the word after it, or the
// word where its form broke.
static stl_word read_facet(ascii_reading *a, byte_stream *s) {
  if (a->facets == a->counted.facets) {
    a->changed = true;
    return WORD_END;
  }
  const long long facet = a->facets++;
  const long long first = a->corners;
  a->facet_line = a->w.line;
  stl_word k = next_stl_word(s, &a->w);
  if (k != WORD_NORMAL) {
    tell_broken(a, k, "normal");
    return k;
  }
  double n[3];
  for (double &c : n) {
    if (!read_number(a, s, &c, &k)) {
      return k;
    }
  }
  const stl_word loop[2] = {WORD_OUTER, WORD_LOOP};
  for (stl_word want : loop) {
    if ((k = next_stl_word(s, &a->w)) != want) {
      tell_broken(a, k, word_names[want]);
      return k;
    }
  }
  while ((k = next_stl_word(s, &a->w)) == WORD_VERTEX) {
    if (a->corners == a->counted.corners) {
      a->changed = true;
      return WORD_END;
    }
    double p[3];
    for (double &c : p) {
      if (!read_number(a, s, &c, &k)) {
        return k;
      }
    }
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
      warn(a->r, a->w.line, "a coordinate is not a finite number; read as 0");
      for (double &c : p) {
        c = std::isfinite(c) ? c : 0.0;
      }
    }
    vert_struct *v = &a->t.vertices[a->corners++];
    *v = vert_struct{p[0], p[1], p[2]};
    widen(a->box, *v);
  }
  if (k != WORD_ENDLOOP) {
    tell_broken(a, k, "vertex\" or \"endloop");
    return k;
  }
  if ((k = next_stl_word(s, &a->w)) != WORD_ENDFACET) {
    tell_broken(a, k, "endfacet");
    return k;
  }
  long long corners = a->corners - first;
  if (corners < 3) {
    warn(a->r, a->facet_line, "a facet of %lld corners; it is left empty",
         corners);
  } else if (corners > INT_MAX / 2) {
    warn(a->r, a->facet_line,
         "more corners than a face can hold; the facet is left empty");
  } else {
    // The normal is kept only for a facet that is drawn: a left out one's
    // may be no number.
    a->t.nvertices[facet] = vert_struct{n[0], n[1], n[2]};
    make_stl_facet(a->t, facet, first, int(corners));
  }
  return next_stl_word(s, &a->w);
}

static read_status read_solids(byte_stream *s, void *state) {
  auto *a = static_cast<ascii_reading *>(state);
  stl_word k = next_stl_word(s, &a->w);
  while (k != WORD_END && !a->changed) {
    if (k == WORD_FACET) {
      const long long broken = a->broken;
      k = read_facet(a, s);
      // After a broken facet, the words up to the next facet or solid are
      // read past.
      while (a->broken > broken && k != WORD_END && k != WORD_FACET &&
             k != WORD_SOLID && k != WORD_ENDSOLID) {
        k = next_stl_word(s, &a->w);
      }
    } else if (k == WORD_SOLID || k == WORD_ENDSOLID) {
      k = next_stl_word(s, &a->w);
    } else {
      // A word between facets that begins none.
      a->facet_line = a->w.line;
      tell_broken(a, k, "facet");
      while (k != WORD_END && k != WORD_FACET && k != WORD_SOLID &&
             k != WORD_ENDSOLID) {
        k = next_stl_word(s, &a->w);
      }
    }
  }
  if (a->changed) {
    tell_changed(a->r, "other facet counts the second time");
    return READ_CHANGED;
  }
  if (a->broken > 1) {
    warn_at(a->r, nullptr, -1,
            "%lld more facets break the form of a facet and are left out",
            a->broken - 1);
  }
  return READ_OK;
}

read_status read_ascii_stl(int fd, long long size, reading_log *r,
                           model_records *m, double box[6]) {
  read_status status = READ_OK;
  stl_left_records left = {false, {}, {}};
#if MESHLARK_FAST_PATHS
  if (read_ascii_stl_fast(fd, size, r, m, box, &status, &left)) {
    return status;
  }
#endif
  stl_counts n;
  status = run_bytes_pass(fd, r, count_words, &n);
  if (status == READ_OK) {
    status = between_two_passes(r, fd, size);
  }
  if (status != READ_OK) {
    return status;
  }
  ascii_reading a;
  a.r = r;
  a.counted = n;
  a.box = box;
  if (left.held && left.counted.facets == n.facets &&
      left.counted.corners == n.corners) {
    a.t = left.t;  // taken for these counts, so within the limits
  } else {
    status = take_counted_records(r, n, &a.t);
  }
  if (status == READ_OK) {
    status = run_bytes_pass(fd, r, read_solids, &a);
  }
  if (status == READ_OK) {
    // The facets and vertices are those met: the first pass may have
    // counted more.
    give_stl_records(a.t, a.facets, a.corners, m);
  }
  return status;
}

MESHLARK_END_NAMESPACE
