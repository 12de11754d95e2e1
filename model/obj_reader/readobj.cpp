// SPDX-License-Identifier: MIT
// The model reader: a first pass counts the lines of each kind, the arrays
// are allocated once at their final size, and a second pass fills them.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "model/records/blocks.h"
#include "model/obj_reader/escape.h"
#include "model/obj_grammar/face_line.h"
#include "model/bytes_in/file_lines.h"
#include "model/obj_grammar/kind_count.h"
#include "model/obj_grammar/line_filter.h"
#include "model/obj_grammar/line_kinds.h"
#include "model/obj_reader/fix_ups.h"
#include "model/obj_reader/obj_parts.h"
#include "model/formats.h"
#include "model/obj_reader/picture_extras.h"
#include "model/mesh.h"
#include "model/obj_grammar/numbers.h"
#include "model/obj_reader/reader_tools.h"
#include "model/obj_reader/reading_log.h"
#include "model/obj_grammar/three_numbers.h"
#include "normals/fast_paths.h"
#include "normals/normal.h"

MESHLARK_BEGIN_NAMESPACE

// Opens the file for one pass; a failure is told with its reason.
static int open_model(reading_log *r) {
  const char *why = nullptr;
  int fd = open_model_file(r->fname, &why);
  if (fd < 0) {
    fail(r, "%s", why);
  }
  return fd;
}

// Where the passes read the file: fname, opened for each pass, or a copy in
// memory of a file that is not regular, made at the first pass.
struct pass_source {
  int copy = -1;                  // the copy, read by both passes; -1: none
  long long size = -1;            // a regular file's size at the first pass
  text_head head = {{}, 0};       // the copy's text's first bytes
  read_status failure = READ_OK;  // why a pass did not run
  ~pass_source() {
    if (copy >= 0) {
      close(copy);
    }
  }
};

static void (*after_pass)(const char *fname) = nullptr;

void set_after_pass(void (*hook)(const char *fname)) { after_pass = hook; }

void tell_changed(reading_log *r, const char *how) {
  fail(r, "the file changed between its two readings (%s); not read", how);
}

// A regular file that is not of the size the first pass found has changed.
static bool size_kept(reading_log *r, pass_source *src, int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      (src->size >= 0 && src->size != st.st_size)) {
    tell_changed(r, "other size");
    src->failure = READ_CHANGED;
    return false;
  }
  src->size = st.st_size;
  return true;
}

// Runs one pass, walk(fd), over the file; false (told, and why in
// src->failure) when it does not open or read, or changed.
template <class Walk>
static bool run_pass(reading_log *r, pass_source *src, pass_end *how,
                     Walk &&walk) {
  int fd = src->copy;
  if (fd >= 0) {
    lseek(fd, 0, SEEK_SET);
  } else {
    fd = open_model(r);
    if (fd < 0) {
      src->failure = READ_UNREADABLE;
      return false;
    }
    struct stat st;
    if (src->size < 0 && fstat(fd, &st) == 0 &&
        (!S_ISREG(st.st_mode) || is_compressed(fd))) {
      // A pipe cannot be read twice, nor compressed text read as lines: it
      // is read once, into memory.
      const char *why = nullptr;
      line_filter kept;
      copy_filter filter = filter_of_lines(&kept);
      copy_failure failure = COPY_UNREADABLE;
      src->copy =
          copy_to_memory(fd, raw_bytes_of, &filter, &src->head, &why, &failure);
      close(fd);
      if (src->copy < 0) {
        fail(r, "%s", why);
        src->failure = failure == COPY_DAMAGED     ? READ_DAMAGED
                       : failure == COPY_NO_MEMORY ? READ_NO_MEMORY
                       : failure == COPY_TOO_LARGE ? READ_TOO_LARGE
                                                   : READ_UNREADABLE;
        return false;
      }
      fd = src->copy;
    } else if (!size_kept(r, src, fd)) {
      close(fd);
      return false;
    }
  }
  *how = walk(fd);
  int error = errno;
  if (after_pass != nullptr) {
    after_pass(r->fname);
  }
  bool kept = (*how != PASS_DONE && *how != PASS_STOPPED) || fd == src->copy ||
              size_kept(r, src, fd);
  if (fd != src->copy) {
    close(fd);
  }
  if (*how == PASS_FAILED) {
    fail(r, "%s", std::strerror(error));
    src->failure = READ_UNREADABLE;
    return false;
  }
  if (*how == PASS_NO_MEMORY) {
    fail(r, "out of memory");
    src->failure = READ_NO_MEMORY;
    return false;
  }
  if (*how == PASS_SHRUNK) {
    fail(r, "the file shrank while it was read; not read");
    src->failure = READ_CHANGED;
    return false;
  }
  return kept;
}

// The second character of a line, or the NUL that ends it in the line
// buffer: so a "v" alone on its line is a vertex line.
static char second(const char *p, const char *e) {
  return e - p > 1 ? p[1] : '\0';
}

// The numbers of a vertex or normal line, read from a fixed column as
// "%lf%lf%lf" reads them: those missing are 0, and a value that is not a
// finite number becomes 0 with a warning.
static void read_coordinates(const char *p, const char *e, const char *limit,
                             vert_struct *v, reading_log *r, long long line) {
  double xyz[3] = {0.0, 0.0, 0.0};
  const char *bad = nullptr;
  size_t bad_length = 0;
  unsigned not_finite = read_three_doubles(p, e, limit, xyz, &bad, &bad_length);
  if (not_finite != 0) {
    for (int i = 0; i < 3; i++) {
      if (not_finite & (1u << i)) {
        xyz[i] = 0.0;
      }
    }
    quoted q = quote(bad, bad_length);
    warn(r, line, "coordinate \"%s\" is not a finite number; read as 0",
         q.text);
  }
  v->x = xyz[0];
  v->y = xyz[1];
  v->z = xyz[2];
}

// What the text's first n bytes tell of the whole: nothing at all past a
// byte-order mark, or line ends that are carriage returns alone (one is
// followed by more text, and no line feed comes). A copy in memory keeps the
// first line as it stands up to copied_head bytes, so it tells the same.
static void look_at_head(const unsigned char *head, size_t n,
                         model_shape *shape) {
  auto *text = reinterpret_cast<const char *>(head);
  const char *p = past_bom(text, text + n);
  size_t k = std::min(size_t(text + n - p), copied_head - 3);
  shape->empty_file = k == 0;
  shape->lone_carriage_returns = k > 1 &&
                                 std::memchr(p, '\r', k - 1) != nullptr &&
                                 std::memchr(p, '\n', k) == nullptr;
}

static bool same_point(const vert_struct *a, const vert_struct *b) {
  return a->x == b->x && a->y == b->y && a->z == b->z;
}

// Whether a face (with the continuations after it) has three corners that
// are not on one line. It stops at the first such face, which in almost
// every model is the first face: only a model of flat faces pays a walk.
static bool some_face_has_area(const model_records &m) {
  const int first = m.normals != 0 ? 1 : 0, step = m.normals != 0 ? 2 : 1;
  const vert_struct *a = nullptr, *b = nullptr;  // b: the first apart from a
  for (int i = 0; i < m.num_faces; i++) {
    const face_struct &f = m.faces[i];
    if (f.tri_strip != 2) {
      a = b = nullptr;
    }
    for (int c = first; c < f.num; c += step) {
      const vert_struct *v = f.index[c];
      if (a == nullptr) {
        a = v;
      } else if (b == nullptr) {
        b = same_point(a, v) ? nullptr : v;
      } else {
        double ux = b->x - a->x, uy = b->y - a->y, uz = b->z - a->z;
        double wx = v->x - a->x, wy = v->y - a->y, wz = v->z - a->z;
        double cx = uy * wz - uz * wy, cy = uz * wx - ux * wz,
               cz = ux * wy - uy * wx;
        if (!(cx == 0.0 && cy == 0.0 && cz == 0.0)) {
          return true;
        }
      }
    }
  }
  return false;
}

// The area test multiplies differences of coordinates; in a box whose sides
// are all below about 1e-154 (but not 0) the products underflow to 0 and
// every face would look flat, so such a model is not tested.
static bool area_testable(const double box[6]) {
  const double side =
      std::fmax(std::fmax(box[0] - box[1], box[2] - box[3]), box[4] - box[5]);
  return side == 0.0 || side > 1e-150;
}

void describe_model(reading_log *r, model_records *m) {
  bool some = false;
  for (int i = 0; i < m->num_faces && !some; i++) {
    some = m->faces[i].num > 0;
  }
  r->nothing_to_draw = !some;
  model_shape &shape = r->shape;
  shape.vertex_lines = m->num_vert;
  shape.face_lines = m->num_faces;
  shape.drawable = some && m->num_vert > 0;
  shape.no_area =
      shape.drawable && area_testable(m->vertex_box) && !some_face_has_area(*m);
  m->drawable = shape.drawable;
}

static void (*between_passes)(const char *fname) = nullptr;

void set_between_passes(void (*hook)(const char *fname)) {
  between_passes = hook;
}

read_status between_two_passes(reading_log *r, int fd, long long size) {
  if (between_passes != nullptr) {
    between_passes(r->fname);
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size != size) {
    tell_changed(r, "other size");
    return READ_CHANGED;
  }
  return READ_OK;
}

static long long record_limit = 0;

void set_record_limit(long long bytes) { record_limit = bytes; }

// The bytes those records take. In long double: the counts of a binary
// header may be near 2^32 each.
static long double records_bytes(long long vertices, long long normals,
                                 long long faces, long long corners) {
  return (long double)(vertices + normals) * sizeof(vert_struct) +
         (long double)faces * sizeof(face_struct) +
         (long double)corners * sizeof(vert_struct *);
}

bool records_fit(reading_log *r, long long vertices, long long normals,
                 long long faces, long long corners) {
  long double bytes = records_bytes(vertices, normals, faces, corners);
  if (record_limit > 0 && bytes > record_limit) {
    fail(r,
         "its %lld vertices and %lld faces need more than %lld MB; too "
         "large to read",
         vertices, faces, record_limit >> 20);
    return false;
  }
  return true;
}

static bool keep_picture_extras = false;

void set_picture_extras(bool keep) { keep_picture_extras = keep; }

namespace {

// The second pass: fills the records line by line. The state it works on
// is its own, reached through one pointer, rather than a lambda's captured
// locals, each reached through two.
struct filler {
  reading_log *r;
  vert_struct *vertices;
  vert_struct *nvertices;
  face_struct *faces;
  int num_vert;
  int num_nvert;
  int num_faces;
  // The box of the vertices so far: xmax, xmin, ymax, ymin, zmax, zmin,
  // from the empty box; the caller's box is widened with it after the pass.
  double box[6];
  face_context ctx;
  int iv = 0, in = 0, jf = 0;
  int pair_faces = 0, vertex_only_faces = 0;
  bool changed = false;
  bool no_memory = false;
  bool normals_after = false;  // generated from the finished faces
  // Files made by other programs: what they mean otherwise, each told once.
  // The first face line with a vertex (normal) number counted from the end,
  // until a vertex (normal) line after it has it told; 0: none waiting.
  long long relative_vertex_line = 0;
  long long relative_normal_line = 0;
  bool relative_told = false;
  bool kind_told = false;
  bool indent_told = false;
  // Faces whose normal numbers are read past, and faces emptied in a file
  // without vertex lines: the first line of each and how many.
  long long normals_ignored_line = 0, normals_ignored = 0;
  long long no_vertices_line = 0, no_vertices = 0;
  long long lines_and_points = 0;
  picture_extras extras = {};

  // Out of line, so the common lines pay a test each and no more.
  __attribute__((noinline)) void tell_relative(long long face_line) {
    warn(r, face_line,
         "negative numbers count back from the end of the whole "
         "file's list, not from this line");
    relative_told = true;
    relative_vertex_line = 0;
    relative_normal_line = 0;
  }

  __attribute__((noinline)) void note_relative(long long line) {
    if (!relative_told) {
      if (ctx.relative_vertex && relative_vertex_line == 0) {
        relative_vertex_line = line;
      }
      if (ctx.relative_normal && relative_normal_line == 0) {
        relative_normal_line = line;
      }
    }
    ctx.relative_vertex = false;
    ctx.relative_normal = false;
  }

  // A vertex line whose kind is "v" and more: "vp", "vw", or "v" with its
  // first number glued on.
  __attribute__((noinline)) void note_kind(const char *p, const char *e,
                                           long long line) {
    if (kind_told) {
      return;
    }
    kind_told = true;
    const char *k = p;
    while (k < e && !is_blank(*k)) {
      k++;
    }
    quoted q = quote(p, size_t(k - p));
    warn(r, line,
         "a line of kind \"%s\" is read as a vertex line, its "
         "numbers from the third character on",
         q.text);
  }

  __attribute__((noinline)) void note_ignored(const char *p, const char *e,
                                              long long line) {
    while (p < e && (*p == ' ' || *p == '\t')) {
      p++;
    }
    if (!indent_told && p < e && is_kind_letter(*p)) {
      indent_told = true;
      warn(r, line,
           "lines that start with white space are ignored, this "
           "one and all later ones");
    }
  }

  // Line ("l") and point ("p") elements are counted; "lod" and other
  // words are not elements. Out of line: the counter kept in the walk's
  // loop cost the common lines about 0.1 %.
  __attribute__((noinline)) void note_element(const char *p, const char *e) {
    const bool element = e - p > 1 && is_blank(p[1]);
    lines_and_points += element;
    if (element && extras.keep) {
      note_element_line(&extras, p, e);
    }
  }

  __attribute__((noinline)) void note_face(const face_issue &issue,
                                           long long line) {
    if (issue.kind == FACE_NORMALS_IGNORED) {
      normals_ignored_line += normals_ignored++ == 0 ? line : 0;
    } else if (issue.kind == FACE_VERTEX_OUT_OF_RANGE && num_vert == 0) {
      no_vertices_line += no_vertices++ == 0 ? line : 0;
    } else {
      report_face(r, line, issue, ctx);
    }
  }

  // After the pass: the conditions of the whole file, once each.
  void tell_counted() {
    if (normals_ignored == 1) {
      warn(r, normals_ignored_line,
           "normal numbers, but the file has no "
           "normal lines; the face is read without "
           "them");
    } else if (normals_ignored > 1) {
      warn(r, normals_ignored_line,
           "normal numbers, but the file has no "
           "normal lines; this face and %lld more "
           "are read without them",
           normals_ignored - 1);
    }
    if (no_vertices > 0) {
      warn(r, no_vertices_line,
           "vertex numbers, but the file has no vertex "
           "lines; %lld face%s left empty",
           no_vertices, no_vertices == 1 ? " is" : "s are");
    }
  }

  // Inlined into the walk over the lines: a call per line costs more than
  // the common line's work.
  __attribute__((always_inline)) bool
  operator()(const char *p, const char *e, const char *limit, long long line) {
    if (p == e) {
      return true;
    }
    char c2 = kind_needs_second(*p) ? second(p, e) : '\0';
    line_kind kind = kind_of_line(*p, c2);
    // The numbers start at a fixed column, past the kind letters and
    // exactly one more character, whatever that is. The kinds in the order
    // kind_of_line tells them, so the branches stay those of its tests.
    if (kind == LINE_VERTEX) {
      if (iv == num_vert) {
        changed = true;
        return false;
      }
      if (c2 != ' ' && e - p > 1 && !is_blank(c2)) {
        note_kind(p, e, line);
      }
      vert_struct *v = &vertices[iv++];
      read_coordinates(e - p > 2 ? p + 2 : e, e, limit, v, r, line);
      if (__builtin_expect(wants_colours(extras), 0)) {
        note_vertex_colour(&extras, p, e, iv - 1, num_vert);
      }
      save_bounding_box(v->x, v->y, v->z, &box[0], &box[1], &box[2], &box[3],
                        &box[4], &box[5]);
      ctx.vertices_read = iv;
      if (relative_vertex_line != 0) {
        tell_relative(relative_vertex_line);
      }
    } else if (kind == LINE_NORMAL) {
      if (in == num_nvert) {
        changed = true;
        return false;
      }
      read_coordinates(e - p > 3 ? p + 3 : e, e, limit, &nvertices[in++], r,
                       line);
      if (relative_normal_line != 0) {
        tell_relative(relative_normal_line);
      }
    } else if (kind == LINE_FACE) {
      if (jf == num_faces) {
        changed = true;
        return false;
      }
      face_struct *f = &faces[jf++];
      ctx.text_limit = limit;
      face_issue issue = read_face_line(p, e, f, &ctx);
      if (issue.kind == FACE_NO_MEMORY) {
        no_memory = true;
        return false;
      }
      if (issue.kind != FACE_FINE) {
        note_face(issue, line);
      }
      if (ctx.relative_vertex | ctx.relative_normal) {
        note_relative(line);
      }
      if (f->num > 0) {
        if (ctx.texture) {
          vertex_only_faces++;
        } else {
          pair_faces++;
        }
      }
    } else if (kind == LINE_INDENTED) {
      note_ignored(p, e, line);
    } else if (__builtin_expect(kind == LINE_ELEMENT, 0)) {
      note_element(p, e);
      if (extras.too_large || extras.no_memory) {
        return false;
      }
    }
    return true;
  }
};

}  // namespace

// The box xmax, xmin, ymax, ymin, zmax, zmin widened by b: what widening it
// by every vertex in turn would give, the same strict comparisons keeping
// the same value on a tie.
static void widen_box(const double b[6], double *xmax, double *xmin,
                      double *ymax, double *ymin, double *zmax, double *zmin) {
  save_bounding_box(b[0], b[2], b[4], xmax, xmin, ymax, ymin, zmax, zmin);
  save_bounding_box(b[1], b[3], b[5], xmax, xmin, ymax, ymin, zmax, zmin);
}

// What the first pass found: the file's format and, for another than OBJ,
// how its own reader's reading ended; for OBJ text, its width and the
// counts of its lines.
struct first_pass {
  model_format format = FORMAT_OBJ;
  read_status other = READ_OK;
  int width = 8;
  line_kinds n = {0, 0, 0};
  kind_parts parts;  // the parts a mapped text was counted in
};

// The first pass: the file's first bytes tell its format, and a file of
// another format is read whole by its own reader here, into m; of OBJ text
// it only counts, looking at the first two characters of each line. false
// (told, and why in src->failure) when the file does not open or read.
static bool run_first_pass(reading_log *r, pass_source *src, char *block,
                           model_records *m, first_pass *first) {
  pass_end how;
  return run_pass(r, src, &how, [&](int fd) {
    // The file's first bytes, looked at once before the lines. The width
    // is told from the text's own: a copy's first line is the text's, but
    // the lines after a short one may be sifted.
    unsigned char head[copied_head];
    ssize_t got = pread(fd, head, sizeof head, 0);
    struct stat st;
    long long size = fstat(fd, &st) == 0 ? (long long)st.st_size : 0;
    first->format = format_of(
        head, got > 0 ? std::min(size_t(got), copied_format_head) : 0, size);
    if (first->format != FORMAT_OBJ) {
      first->other =
          read_other_format(first->format, fd, size, r, m, m->vertex_box);
      return PASS_DONE;
    }
    if (fd != src->copy) {
      src->head.size = got > 0 ? std::min(size_t(got), size_t(4)) : 0;
      std::memcpy(src->head.bytes, head, src->head.size);
    }
    first->width = text_width(src->head.bytes, src->head.size);
    look_at_head(head, got > 0 ? size_t(got) : 0, &r->shape);
    return count_kinds_of(fd, block, &first->n, &first->parts);
  });
}

// Whether the counted lines can be read: no more of a kind than an int
// counts, and their records within the record limit (each face three
// corners or more, generated normals one entry a vertex). Told when not.
static bool counts_readable(reading_log *r, const line_kinds &n) {
  if (n.vert > INT_MAX || n.nvert > INT_MAX || n.faces > INT_MAX) {
    fail(r, "more than %d lines of one kind; too large to read", INT_MAX);
    return false;
  }
  return records_fit(r, n.vert, n.nvert > 0 ? n.nvert : n.vert, n.faces,
                     3 * n.faces);
}

// The record arrays at their final sizes, zeroed, into the filler; false
// (told) when memory runs out. The filling pass's state then starts.
static bool start_filling(filler *fill, const line_kinds &n) {
  fill->num_vert = int(n.vert);
  fill->num_nvert = int(n.nvert);
  fill->num_faces = int(n.faces);
  fill->vertices = static_cast<vert_struct *>(
      take_block(fill->num_vert, sizeof(vert_struct)));
  fill->faces = static_cast<face_struct *>(
      take_block(fill->num_faces, sizeof(face_struct)));
  fill->nvertices = static_cast<vert_struct *>(
      take_block(fill->num_nvert > 0 ? fill->num_nvert : fill->num_vert,
                 sizeof(vert_struct)));
  if (fill->vertices == nullptr || fill->faces == nullptr ||
      fill->nvertices == nullptr) {
    fail(fill->r, "out of memory");
    return false;
  }
  // The generated normals' sums start from the zeros take_block gives: a
  // first clearing would write the whole array once more for nothing.
  // Each reading starts its strips from the reset state, as the program does.
  normal_triangle(-1, 0.0, 0.0, 0.0, fill->nvertices);
  start_face_context(&fill->ctx, fill->vertices, fill->num_vert,
                     fill->nvertices, fill->num_nvert);
  // A large model's normals are generated in parts after the reading, not
  // fed as its faces are read.
  if (fill->num_nvert == 0 && normals_in_parts(n.faces)) {
    fill->ctx.feed_normals = false;
    fill->normals_after = true;
  }
  // A triangle's corners take six pointers in the pair layout.
  expect_corners(&fill->ctx.arena, size_t(fill->num_faces) * 6);
  // The corners a face really has count, as the arena takes them: a file
  // of long faces is stopped as its records pass the limit.
  if (record_limit > 0) {
    limit_corners(&fill->ctx.arena,
                  size_t(std::max(0.0L, record_limit -
                                            records_bytes(n.vert,
                                                          n.nvert > 0 ? n.nvert
                                                                      : n.vert,
                                                          n.faces, 0))) /
                      sizeof(vert_struct *));
  }
  start_extras(&fill->extras, keep_picture_extras,
               record_limit > 0
                   ? record_limit - (long long)records_bytes(
                                        n.vert, n.nvert > 0 ? n.nvert : n.vert,
                                        n.faces, 3 * n.faces)
                   : -1);
  return true;
}

// How the filling pass ended: READ_OK, or why not (told).
static read_status filled(reading_log *r, const filler &fill) {
  if (fill.extras.too_large) {
    fail(r,
         "its line and point elements need more than %lld MB with the "
         "rest; too large to read",
         record_limit >> 20);
    return READ_TOO_LARGE;
  }
  if (fill.no_memory && fill.ctx.arena.past_room) {
    fail(r,
         "the corners of its %d faces need more than %lld MB with the rest; "
         "too large to read",
         fill.num_faces, record_limit >> 20);
    return READ_TOO_LARGE;
  }
  if (fill.no_memory || fill.extras.no_memory) {
    fail(r, "out of memory");
    return READ_NO_MEMORY;
  }
  if (fill.changed || fill.iv != fill.num_vert || fill.in != fill.num_nvert ||
      fill.jf != fill.num_faces) {
    tell_changed(r, "other line counts the second time");
    return READ_CHANGED;
  }
  return READ_OK;
}

// After a filling pass that read every line: the records into m, with the
// normals as the flag wants them, and what is told of the whole model.
static read_status finish_records(reading_log *r, filler &fill,
                                  model_records *m) {
  fill.tell_counted();
  r->nothing_to_draw = fill.pair_faces + fill.vertex_only_faces == 0;
  model_shape &shape = r->shape;
  shape.vertex_lines = fill.num_vert;
  shape.face_lines = fill.num_faces;
  shape.lines_and_points = fill.lines_and_points;
  shape.drawable = !r->nothing_to_draw && fill.num_vert > 0;

  m->faces = fill.faces;
  m->num_faces = fill.num_faces;
  m->vertices = fill.vertices;
  m->num_vert = fill.num_vert;
  m->nvertices = fill.nvertices;
  m->num_nvert = fill.num_nvert;
  // Generated normals are scaled exactly when the flag that tells the
  // renderer to use them is set: when the last face line has no texture
  // numbers.
  m->normals = fill.num_nvert != 0 ? fill.num_nvert : fill.ctx.texture ? 0 : 1;
  if (fill.num_nvert == 0) {
    bool scale = !fill.ctx.texture;
    if (fill.ctx.forward_reference) {
      feed_normals_again(*m, scale);
    } else if (fill.normals_after) {
      generate_normals(m->faces, m->num_faces, m->vertices, m->num_vert,
                       m->nvertices, scale);
    } else if (scale) {
      normalize(fill.nvertices, fill.num_vert);
    }
    // The faces of the other layout than the flag's; the last face line may
    // have been emptied, so there need be no face of the flag's own layout.
    if (m->normals != 0 ? fill.vertex_only_faces > 0 : fill.pair_faces > 0) {
      bring_faces_to_flag(*m);
    }
  }
  shape.no_area =
      shape.drawable && area_testable(fill.box) && !some_face_has_area(*m);
  m->drawable = shape.drawable;
  if (fill.extras.keep && !finish_extras(&fill.extras, m)) {
    fail(r, "out of memory");
    return READ_NO_MEMORY;
  }
  return READ_OK;
}

// The fast path's one choice: a mapped text counted in parts is filled in
// them when they take every line. Taken, the filler is left as the plain
// pass leaves it, but for the normals to generate, which the finishing does.
static parts_end fill_in_parts(int fd, long long size, const kind_parts &parts,
                               filler *fill) {
#if MESHLARK_FAST_PATHS
  // The picture's extras and a bound on the corners are the plain pass's.
  if (parts.count < 2 || keep_picture_extras || record_limit > 0) {
    return PARTS_DECLINED;
  }
  obj_parts_fill f = {fill->vertices,  fill->nvertices, fill->faces,
                      fill->num_vert,  fill->num_nvert, fill->num_faces,
                      {},              0,               0,
                      0};
  std::copy(fill->box, fill->box + 6, f.box);
  parts_end end = fill_obj_parts(fd, size, parts, &f);
  if (end == PARTS_TAKEN) {
    std::copy(f.box, f.box + 6, fill->box);
    fill->iv = fill->num_vert;
    fill->in = fill->num_nvert;
    fill->jf = fill->num_faces;
    fill->ctx.texture = f.texture;
    fill->ctx.vertices_read = fill->num_vert;
    fill->pair_faces = f.pair_faces;
    fill->vertex_only_faces = f.vertex_only_faces;
    fill->normals_after = fill->num_nvert == 0;
  }
  return end;
#else
  (void)fd;
  (void)size;
  (void)parts;
  (void)fill;
  return PARTS_DECLINED;
#endif
}

// The two passes over the file: the first counts, the arrays are taken at
// their final sizes, and the second fills them.
static read_status read_both_passes(reading_log *r, model_records *m,
                                    double *xmax, double *xmin, double *ymax,
                                    double *ymin, double *zmax, double *zmin) {
  std::string carry;
  char *block = static_cast<char *>(std::malloc(block_size));
  if (block == nullptr) {
    fail(r, "out of memory");
    return READ_NO_MEMORY;
  }
  struct block_owner {
    char *p;
    ~block_owner() { std::free(p); }
  } owner{block};

  pass_source src;
  first_pass first;
  if (!run_first_pass(r, &src, block, m, &first)) {
    return src.failure;
  }
  if (first.format != FORMAT_OBJ) {
    if (first.other == READ_OK && m->num_vert > 0) {
      widen_box(m->vertex_box, xmax, xmin, ymax, ymin, zmax, zmin);
    }
    return first.other;
  }
  if (first.width != 8) {
    warn(r, 1, "looks like UTF-%d text; only 8-bit text is read", first.width);
    r->shape.lone_carriage_returns = false;
  }
  if (between_passes != nullptr) {
    between_passes(r->fname);
  }
  if (!counts_readable(r, first.n)) {
    return READ_TOO_LARGE;
  }
  filler fill = {
      r,       nullptr,
      nullptr, nullptr,
      0,       0,
      0,       {-HUGE_VAL, HUGE_VAL, -HUGE_VAL, HUGE_VAL, -HUGE_VAL, HUGE_VAL},
      {}};
  if (!start_filling(&fill, first.n)) {
    return READ_NO_MEMORY;
  }
  pass_end how;
  bool read = run_pass(r, &src, &how, [&](int fd) {
    parts_end parts = fill_in_parts(fd, src.size, first.parts, &fill);
    if (parts != PARTS_DECLINED) {
      return parts == PARTS_SHRUNK ? PASS_SHRUNK : PASS_DONE;
    }
    return each_line_of(fd, block, &carry, read_past_kind, fill);
  });
  std::copy(fill.box, fill.box + 6, m->vertex_box);
  if (fill.iv > 0) {
    widen_box(fill.box, xmax, xmin, ymax, ymin, zmax, zmin);
  }
  if (!read) {
    return src.failure;
  }
  read_status status = filled(r, fill);
  return status != READ_OK ? status : finish_records(r, fill, m);
}

read_status read_records(const char *fname, model_records *model, double *xmax,
                         double *xmin, double *ymax, double *ymin, double *zmax,
                         double *zmin, FILE *messages) {
  std::string shown_name = escaped(fname, std::strlen(fname));
  reading_log r = {fname, shown_name.c_str(), messages, 0, false, {}, {}};
  *model = model_records{};
  for (int i = 0; i < 6; i += 2) {
    model->vertex_box[i] = -HUGE_VAL;
    model->vertex_box[i + 1] = HUGE_VAL;
  }
  model->up_axis = 1;
  read_status status =
      read_both_passes(&r, model, xmax, xmin, ymax, ymin, zmax, zmin);
  release_kept_text();
  close_warnings(&r);
  model->warnings = r.warnings;
  std::memcpy(model->failure, r.failure, sizeof model->failure);
  return status;
}

void free_models() { free_blocks(); }

static model_records readobj_model = {};

const model_records &readobj_records() { return readobj_model; }

face_struct *readobj(int argc, char **argv, int *num_f, int *norms,
                     double *xmax, double *xmin, double *ymax, double *ymin,
                     double *zmax, double *zmin) {
  model_records model;
  read_status status = read_records(argv[argc - 1], &model, xmax, xmin, ymax,
                                    ymin, zmax, zmin, stderr);
  if (status == READ_UNREADABLE) {
    std::printf("Error in the file name\n");
    std::exit(1);
  }
  if (status != READ_OK) {
    std::exit(1);
  }
  readobj_model = model;
  *num_f = model.num_faces;
  *norms = model.normals;
  return model.faces;
}

void init_bounding_box(double *xmax, double *xmin, double *ymax, double *ymin,
                       double *zmax, double *zmin) {
  *xmax = *ymax = *zmax = -empty_box_start;
  *xmin = *ymin = *zmin = empty_box_start;
}

void save_bounding_box(double x, double y, double z, double *xmax, double *xmin,
                       double *ymax, double *ymin, double *zmax, double *zmin) {
  if (x < *xmin) {
    *xmin = x;
  }
  if (*xmax < x) {
    *xmax = x;
  }
  if (y < *ymin) {
    *ymin = y;
  }
  if (*ymax < y) {
    *ymax = y;
  }
  if (z < *zmin) {
    *zmin = z;
  }
  if (*zmax < z) {
    *zmax = z;
  }
}

MESHLARK_END_NAMESPACE
