// SPDX-License-Identifier: MIT
// The parts path of the PLY reader's ASCII body, beside the plain reading
// in ply.cpp: each line one vertex or one face, read on threads at once.
// Three rounds over the parts: the line feeds counted a chunk at a time, so
// that each part finds the lines of its even share of the vertices and of
// the faces; its vertices read and its faces' corners counted, so that it
// knows where its corners go; its faces read. One part walks the body from
// its start and counts nothing first. Any line the plain reading would read
// otherwise (items across lines, a message of any kind) leaves the whole
// body to it.
#include "normals/fast_paths.h"

#if MESHLARK_FAST_PATHS
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "model/bytes_in/byte_stream.h"
#include "model/bytes_in/bytes.h"
#include "model/bytes_in/file_reading.h"
#include "model/mesh.h"
#include "model/obj_grammar/digit_words.h"
#include "model/obj_grammar/numbers.h"
#include "model/ply/ply.h"
#include "normals/work_in_parts.h"

MESHLARK_BEGIN_NAMESPACE

namespace {

// The body's lines are counted in chunks of this many bytes, so that a
// part can find the start of any line from the counts and a short walk.
const long long chunk_bytes = 1 << 16;

// The largest part count run_in_parts is asked for.
const int most_parts = 64;

// A part's share of the items: vertex lines [first_vertex, end_vertex) and
// face lines [first_face, end_face), numbered from the body's first line.
struct text_part {
  long long first_vertex, end_vertex;
  long long first_face, end_face;
  const char *faces_at;    // the start of its first face line
  long long corners;       // of its faces
  long long first_corner;  // of the faces before
  double box[6];           // of its vertices
  bool left;  // it met a line the plain reading is to read
};

struct parts_job {
  const ply_text_room *room;
  long long *line_feeds;  // in each chunk; nullptr: not counted (one part)
  long long *feeds_before;  // the line feeds before each chunk
  long long chunks;
  text_part part[most_parts];
  int parts;
  int round;  // 0: count lines; 1: vertices, corner counts; 2: faces
  vert_struct **corners;
};

}  // namespace

// White space within a line: blanks other than the line feed.
static inline const char *skip_in_line(const char *p, const char *end) {
  while (p < end && *p != '\n' && is_blank(static_cast<unsigned char>(*p))) {
    p++;
  }
  return p;
}

// The end of the line at p: past its line feed, or the end; nullptr when
// anything but white space is left on it.
static inline const char *line_end(const char *p, const char *end) {
  p = skip_in_line(p, end);
  if (p == end) {
    return p;
  }
  return *p == '\n' ? p + 1 : nullptr;
}

static inline const char *word_end(const char *p, const char *end) {
  while (p < end && !is_blank(static_cast<unsigned char>(*p))) {
    p++;
  }
  return p;
}

// A word at p of 1 to 18 digits, ending at white space or the end: its
// value and its end; nullptr when it is no such word. The digits' subset of
// whole_word's words, with the same value.
static inline const char *digits_word(const char *p, const char *end,
                                      const char *limit, long long *value) {
  uint64_t v = 0;
  const char *q = add_digits(p, end - p > 19 ? p + 19 : end, limit, &v);
  if (q == p || q - p > 18 ||
      (q < end && !is_blank(static_cast<unsigned char>(*q)))) {
    return nullptr;
  }
  *value = (long long)v;
  return q;
}

// The vertex i of the line at p into its records, as the plain reading's
// words would give it: past the line; nullptr when the line is not exactly
// such a vertex with finite coordinates.
static const char *read_vertex_line(const ply_text_room &room, const char *p,
                                    long long i, double box[6]) {
  const char *end = room.end;
  double v[10] = {};
  for (int k = 0; k < room.properties; k++) {
    p = skip_in_line(p, end);
    const ply_text_property &pr = room.property[k];
    const char *q;
    if (pr.whole) {
      long long w;
      q = word_end(p, end);
      if (!whole_word(p, q, &w)) {
        return nullptr;
      }
      v[pr.slot] = double(w);
    } else {
      // A number never holds white space, so the one read from here is
      // the word's when it ends where the word does. (read_double would
      // skip a line end to the next line's number.)
      q = p < end && !is_blank(static_cast<unsigned char>(*p))
              ? read_double(p, end, room.limit, &v[pr.slot])
              : nullptr;
      if (q == nullptr ||
          (q < end && !is_blank(static_cast<unsigned char>(*q)))) {
        return nullptr;
      }
    }
    // The plain reading cuts a longer word, and reads no number of it.
    if (size_t(q - p) > longest_word) {
      return nullptr;
    }
    p = q;
  }
  p = line_end(p, end);
  if (p == nullptr) {
    return nullptr;
  }
  for (int c = 0; c < 6; c++) {
    if (!std::isfinite(v[c])) {
      return nullptr;  // told by the plain reading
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
  return p;
}

// The corner count of the face line at p, into *count: past the line;
// nullptr when it does not start with a count the parts path takes.
static const char *corner_count(const ply_text_room &room, const char *p,
                                long long *count) {
  const char *end = room.end;
  p = digits_word(skip_in_line(p, end), end, room.limit, count);
  if (p == nullptr || *count == 0 || *count > INT_MAX / 2) {
    return nullptr;
  }
  auto *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
  const char *e = nl != nullptr ? nl + 1 : end;
  // Each corner takes two bytes at least.
  return *count <= (e - p) / 2 ? e : nullptr;
}

#if MESHLARK_SSE2
// The same for the common short line, of up to 32 bytes with its line
// feed, digits and white space alone, words of 1 to 8 digits and a count
// of 1 or more that matches them: masks of its digits and white space give
// where each word starts and stops all at once. Past the line, *count and
// the corners written as read_face_line writes them; nullptr when the line
// is not such a line, and read_face_line then reads it.
static inline const char *read_short_face(const ply_text_room &room,
                                          const char *p,
                                          vert_struct **corners,
                                          long long *count) {
  // The line and its words' eight-byte loads stay within the body.
  if (room.end - p < 48) {
    return nullptr;
  }
  const byte_masks m = masks_of(p, 2, '\n', '\n');
  if (m.first == 0) {
    return nullptr;
  }
  const int length = __builtin_ctzll(m.first);
  const uint64_t inside = (uint64_t(1) << length) - 1;
  const uint64_t digit = m.digit & inside;
  if (((m.blank | m.digit) & inside) != inside) {
    return nullptr;
  }
  uint64_t starts = digit & ~(digit << 1);
  uint64_t stops = digit & ~(digit >> 1);
  long long words = 0;
  long long values[16];
  for (; starts != 0 && words < 16; words++) {
    const int start = __builtin_ctzll(starts);
    const int k = __builtin_ctzll(stops) + 1 - start;
    starts &= starts - 1;
    stops &= stops - 1;
    if (k > 8) {
      return nullptr;
    }
    uint64_t w;
    std::memcpy(&w, p + start, 8);
    values[words] = (long long)digits_value(w, k);
  }
  if (starts != 0 || words < 2 || values[0] != words - 1) {
    return nullptr;
  }
  for (long long c = 1; c < words; c++) {
    if (values[c] >= room.num_vert) {
      return nullptr;
    }
  }
  *count = words - 1;
  for (long long c = 0; c < *count; c++) {
    corners[2 * c] = &room.nvertices[values[c + 1]];
    corners[2 * c + 1] = &room.vertices[values[c + 1]];
  }
  return p + length + 1;
}
#endif

// The face f of the line at p, whose corner count has been taken, into
// room.faces and corners, the count into *count: past the line; nullptr
// when the line is not exactly such a face in range, with *count then the
// corners written.
static const char *read_face_line(const ply_text_room &room, const char *p,
                                  long long f, vert_struct **corners,
                                  long long *count) {
  const char *end = room.end;
#if MESHLARK_SSE2
  if (const char *q = read_short_face(room, p, corners, count)) {
    face_struct *face = &room.faces[f];
    face->tri_strip = 0;
    face->num = int(2 * *count);
    face->index = corners;
    return q;
  }
#endif
  long long n;
  p = digits_word(skip_in_line(p, end), end, room.limit, count);
  long long c = 0;
  for (; p != nullptr && c < *count; c++) {
    p = digits_word(skip_in_line(p, end), end, room.limit, &n);
    if (p == nullptr || n >= room.num_vert) {
      p = nullptr;
      break;
    }
    corners[2 * c] = &room.nvertices[n];
    corners[2 * c + 1] = &room.vertices[n];
  }
  p = p != nullptr ? line_end(p, end) : nullptr;
  if (p == nullptr) {
    *count = c;
    return nullptr;
  }
  face_struct *face = &room.faces[f];
  face->tri_strip = 0;
  face->num = int(2 * *count);
  face->index = corners;
  return p;
}

// The face f of the line at p with its corners carved from room.arena as
// read_face_line reads them: past the line; nullptr when the line is not
// such a face, or its corners cannot be carved, and nothing is carved.
static const char *read_carved_face(const ply_text_room &room, const char *p,
                                    long long f) {
  const char *end = room.end;
  long long count;
  const char *q = digits_word(skip_in_line(p, end), end, room.limit, &count);
  // Each corner takes two bytes at least.
  if (q == nullptr || count == 0 || count > INT_MAX / 2 ||
      count > (end - q) / 2) {
    return nullptr;
  }
  vert_struct **corners = reserve_corners(room.arena, 2 * size_t(count));
  if (corners == nullptr) {
    return nullptr;
  }
  p = read_face_line(room, p, f, corners, &count);
  if (p == nullptr) {
    std::memset(static_cast<void *>(corners), 0,
                2 * size_t(count) * sizeof(vert_struct *));
    return nullptr;
  }
  carve_corners(room.arena, 2 * size_t(count));
  return p;
}

// The line feeds in [p, end), eight bytes at a time: a byte of a word that
// is a line feed is a zero byte of the word xor line feeds, told exactly
// (no carry crosses a byte) in its top bit.
static long long count_line_feeds(const char *p, const char *end) {
  const uint64_t ones = 0x0101010101010101u, low = 0x7F7F7F7F7F7F7F7Fu;
  long long n = 0;
  while (end - p >= 8) {
    // Each byte of sum counts to 255 at most before it is added up.
    uint64_t sum = 0;
    for (int k = 0; k < 255 && end - p >= 8; k++, p += 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      const uint64_t x = w ^ (ones * '\n');
      sum += (~(((x & low) + low) | x) & ~low) >> 7;
    }
    sum = (sum & 0x00FF00FF00FF00FFu) + ((sum >> 8) & 0x00FF00FF00FF00FFu);
    n += (long long)((sum * 0x0001000100010001u) >> 48);
  }
  for (; p < end; p++) {
    n += *p == '\n';
  }
  return n;
}

// The start of the body's line number line, from the chunks' counts and a
// walk over one chunk; nullptr when the body has no such line.
static const char *line_start(const parts_job &job, long long line) {
  const char *body = job.room->body;
  if (line == 0) {
    return body < job.room->end ? body : nullptr;
  }
  // The chunk that holds the line feed before the line.
  const long long *c =
      std::lower_bound(job.feeds_before, job.feeds_before + job.chunks, line);
  const long long chunk = (c - job.feeds_before) - 1;
  if (chunk < 0 || job.feeds_before[chunk] + job.line_feeds[chunk] < line) {
    return nullptr;
  }
  const char *p = body + chunk * chunk_bytes;
  for (long long k = job.feeds_before[chunk]; k < line; k++) {
    // The counts are of the text as the first round saw it: a file
    // rewritten in place since may hold fewer line feeds here.
    const char *feed = static_cast<const char *>(
        std::memchr(p, '\n', size_t(job.room->end - p)));
    if (feed == nullptr) {
      return nullptr;
    }
    p = feed + 1;
  }
  return p < job.room->end ? p : nullptr;
}

// The lines of part t through the round: vertices and the faces' corner
// counts, then the faces. Kept here and written back once: the parts lie
// side by side, and a write a line to one's record slowed its neighbours'
// threads.
static void read_part(parts_job *job, text_part *t) {
  const ply_text_room &room = *job->room;
  if (job->round == 0) {
    const int k = int(t - job->part);
    const long long from = job->chunks * k / job->parts;
    const long long to = job->chunks * (k + 1) / job->parts;
    for (long long c = from; c < to; c++) {
      const char *p = room.body + c * chunk_bytes;
      const char *e = std::min(p + chunk_bytes, room.end);
      job->line_feeds[c] = count_line_feeds(p, e);
    }
    return;
  }
  const long long num_vert = room.num_vert;
  const char *p = nullptr;
  bool read = true;
  if (job->round == 1) {
    double box[6];
    init_bounding_box(&box[0], &box[1], &box[2], &box[3], &box[4], &box[5]);
    p = job->line_feeds != nullptr ? line_start(*job, t->first_vertex)
                                   : room.body;
    for (long long i = t->first_vertex; i < t->end_vertex && read; i++) {
      p = p != nullptr ? read_vertex_line(room, p, i, box) : nullptr;
      read = p != nullptr;
    }
    std::memcpy(t->box, box, sizeof box);
    if (job->line_feeds == nullptr) {
      // One part goes on where its vertices end, and carves each face's
      // corners as it reads it, with nothing counted first.
      for (long long f = t->first_face; f < t->end_face && read; f++) {
        p = p != nullptr ? read_carved_face(room, p, f - num_vert) : nullptr;
        read = p != nullptr;
      }
      t->left = !read;
      return;
    }
    if (t->first_face < t->end_face) {
      p = line_start(*job, t->first_face);
    }
    t->faces_at = p;
    long long corners = 0;
    for (long long f = t->first_face; f < t->end_face && read; f++) {
      long long count = 0;
      p = p != nullptr ? corner_count(room, p, &count) : nullptr;
      read = p != nullptr;
      corners += count;
    }
    t->corners = corners;
  } else {
    p = t->faces_at;
    vert_struct **next = job->corners + 2 * t->first_corner;
    for (long long f = t->first_face; f < t->end_face && read; f++) {
      long long count = 0;
      p = read_face_line(room, p, f - num_vert, next, &count);
      read = p != nullptr;
      next += 2 * count;
    }
  }
  t->left = !read;
}

// One part on its thread, guarded against the file shrinking under it.
static void run_part(void *state, int part) {
  auto *job = static_cast<parts_job *>(state);
  struct guarded {
    parts_job *job;
    text_part *t;
  } g = {job, &job->part[part]};
  if (!run_guarded(
          [](void *s) {
            auto *gp = static_cast<guarded *>(s);
            read_part(gp->job, gp->t);
          },
          &g)) {
    g.t->left = true;
  }
}

static bool any_left(const parts_job &job) {
  for (int k = 0; k < job.parts; k++) {
    if (job.part[k].left) {
      return true;
    }
  }
  return false;
}

void clear_ply_records(int num_vert, vert_struct *vertices,
                       vert_struct *nvertices, float *colours, int num_faces,
                       face_struct *faces, vert_struct **pairs,
                       long long pair_count) {
  const size_t v = size_t(num_vert);
  std::memset(static_cast<void *>(vertices), 0, v * sizeof(vert_struct));
  if (nvertices != nullptr) {
    std::memset(static_cast<void *>(nvertices), 0, v * sizeof(vert_struct));
  }
  if (colours != nullptr) {
    std::memset(colours, 0, 3 * v * sizeof(float));
  }
  std::memset(static_cast<void *>(faces), 0,
              size_t(num_faces) * sizeof(face_struct));
  if (pairs != nullptr) {
    std::memset(static_cast<void *>(pairs), 0,
                size_t(pair_count) * sizeof(vert_struct *));
  }
}

// The records the rounds wrote put back as they were taken: zero.
static void clear_records(const ply_text_room &room, vert_struct **corners,
                          long long corner_count) {
  clear_ply_records(room.num_vert, room.vertices,
                    room.normals ? room.nvertices : nullptr, room.colours,
                    room.num_faces, room.faces, corners, 2 * corner_count);
}

bool read_ply_text_parts(const ply_text_room &room) {
  // A part of a megabyte or more: a thread's start costs far less than
  // reading it.
  const long long bytes = room.end - room.body;
  const int parts = std::min(parts_for(bytes, 1 << 20), most_parts);
  parts_job job{};  // every part not left, for the first round
  job.room = &room;
  job.parts = parts;
  job.corners = nullptr;
  job.line_feeds = job.feeds_before = nullptr;
  job.chunks = (bytes + chunk_bytes - 1) / chunk_bytes;
  // The text's pages faulted in first, by one thread: on several at once
  // it took longer than on one.
  prefault_span(room.body, room.end);
  // The line feeds counted, so that each part finds its first lines; one
  // part walks from the body's start.
  std::vector<long long> counts;
  if (parts > 1) {
    try {
      counts.resize(2 * size_t(job.chunks));
    } catch (const std::bad_alloc &) {
      return false;
    }
    job.line_feeds = counts.data();
    job.feeds_before = counts.data() + job.chunks;
    job.round = 0;
    run_in_parts(parts, run_part, &job);
    if (any_left(job)) {
      return false;  // the file cut short under the count: nothing written
    }
    long long feeds = 0;
    for (long long c = 0; c < job.chunks; c++) {
      job.feeds_before[c] = feeds;
      feeds += job.line_feeds[c];
    }
  }
  // Even shares of the vertex lines and of the face lines; what follows
  // the last item's line is read past, as the plain reading reads nothing
  // after the last item.
  const long long num_vert = room.num_vert, num_faces = room.num_faces;
  for (int k = 0; k < parts; k++) {
    text_part &t = job.part[k];
    t = text_part{};
    t.first_vertex = num_vert * k / parts;
    t.end_vertex = num_vert * (k + 1) / parts;
    t.first_face = num_vert + num_faces * k / parts;
    t.end_face = num_vert + num_faces * (k + 1) / parts;
  }
  // One part carves its faces as it goes: what it carved is given back
  // when the body is left to the plain reading (a block it took stays
  // taken).
  const corner_arena arena_before = *room.arena;
  job.round = 1;
  run_in_parts(parts, run_part, &job);
  long long corners = 0;
  for (int k = 0; k < parts; k++) {
    job.part[k].first_corner = corners;
    corners += job.part[k].corners;
  }
  if (any_left(job)) {
    if (parts == 1) {
      for (long long f = 0; f < num_faces; f++) {
        const face_struct &face = room.faces[f];
        if (face.index != nullptr) {
          std::memset(static_cast<void *>(face.index), 0,
                      size_t(face.num) * sizeof(vert_struct *));
        }
      }
      *room.arena = arena_before;
    }
    clear_records(room, nullptr, 0);
    return false;
  }
  if (num_faces > 0 && parts > 1) {
    // Reserved, not carved: the plain reading starts there again when the
    // faces are left to it.
    job.corners = reserve_corners(room.arena, 2 * size_t(corners));
    if (job.corners == nullptr) {
      clear_records(room, nullptr, 0);
      return false;  // where the plain reading runs out as it does
    }
    job.round = 2;
    run_in_parts(parts, run_part, &job);
    if (any_left(job)) {
      clear_records(room, job.corners, corners);
      return false;
    }
    // The corners carved as one; their pages were faulted in by the parts.
    room.arena->next += 2 * size_t(corners);
    room.arena->left -= 2 * size_t(corners);
    room.arena->populated = std::max(room.arena->populated, room.arena->next);
  }
  for (int k = 0; k < parts; k++) {
    const text_part &t = job.part[k];
    if (t.first_vertex < t.end_vertex) {
      // In order, with the same strict comparisons: the box of every
      // vertex in turn.
      save_bounding_box(t.box[0], t.box[2], t.box[4], &room.box[0],
                        &room.box[1], &room.box[2], &room.box[3],
                        &room.box[4], &room.box[5]);
      save_bounding_box(t.box[1], t.box[3], t.box[5], &room.box[0],
                        &room.box[1], &room.box[2], &room.box[3],
                        &room.box[4], &room.box[5]);
    }
  }
  return true;
}

MESHLARK_END_NAMESPACE

#endif
