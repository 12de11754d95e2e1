// The face-line step: tokenizes a face line once, corner by corner, checks
// every corner against the form of the first, resolves and range-checks its
// numbers, then writes the record and feeds normal generation.
#include "model/face_line.h"

#include <climits>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "model/numbers.h"
#include "normals/normal.h"

void start_face_context(face_context *ctx, vert_struct *vertices, int num_vert,
                        vert_struct *nvertices, int num_nvert) {
  ctx->vertices = vertices;
  ctx->num_vert = num_vert;
  ctx->nvertices = nvertices;
  ctx->num_nvert = num_nvert;
  ctx->vertices_read = 0;
  ctx->feed_normals = num_nvert == 0;
  ctx->forward_reference = false;
  ctx->text_limit = nullptr;
  ctx->normal = 0;
  ctx->texture = 0;
  ctx->normal_and_texture = 0;
  start_arena(&ctx->arena);
  ctx->corner_count = 0;
}

// Reads an optional minus sign and decimal digits. The magnitude stops
// growing past INT_MAX, which keeps a too large number out of every range
// without overflow. nullptr when no digit is there. The memory up to limit
// may be looked at in whole words.
static inline __attribute__((always_inline)) const char *
read_integer(const char *p, const char *end, const char *limit,
             int64_t *value) {
  bool negative = p < end && *p == '-';
  p += negative;
  if (p == end || !is_digit(*p)) {
    return nullptr;
  }
  // Up to 18 digits cannot overflow; more are rare enough to check each.
  const char *start = p;
  uint64_t v = 0;
  p = add_digits(p, end - p > 18 ? p + 18 : end, limit, &v);
  if (p - start == 18) {
    while (p < end && is_digit(*p)) {
      if (v <= INT_MAX) {
        v = v * 10 + unsigned(*p - '0');
      }
      p++;
    }
  }
  *value = negative ? -int64_t(v) : int64_t(v);
  return p;
}

static const char *read_integer(const char *p, const char *end,
                                int64_t *value) {
  return read_integer(p, end, end, value);
}

// A number names entry number-1 when positive; 0 and negative numbers count
// back from the end of the whole file's list (0 and -1 both the last one).
// -1 when that entry is not in the list.
static int resolve(int64_t number, int count) {
  int64_t i = number > 0 ? number - 1 : number == 0 ? count - 1 : count + number;
  return i >= 0 && i < count ? int(i) : -1;
}

static bool ends_corner(const char *p, const char *end) {
  return p == end || is_blank(*p);
}

// The numbers of one corner as written, with where they stand in the line.
struct corner_text {
  int64_t vertex;
  int64_t normal;
  const char *vertex_end;
  const char *normal_begin;
  const char *normal_end;
};

// Reads one corner at p (not white space) into *c; returns its form, or
// FORM_NONE when the characters up to the next white space are of none of
// the four forms. *next is where the corner ends.
static corner_form read_corner(const char *p, const char *end, corner_text *c,
                               const char **next) {
  int64_t texture = 0;
  const char *q = read_integer(p, end, &c->vertex);
  if (q != nullptr) {
    c->vertex_end = q;
    if (ends_corner(q, end)) {
      *next = q;
      return FORM_VERTEX;
    }
    if (*q == '/') {
      bool no_texture = q + 1 < end && q[1] == '/';
      const char *r = no_texture ? q + 1 : read_integer(q + 1, end, &texture);
      if (r != nullptr) {
        if (!no_texture && ends_corner(r, end)) {
          *next = r;
          return FORM_VERTEX_TEXTURE;
        }
        if (*r == '/') {
          c->normal_begin = r + 1;
          const char *s = read_integer(r + 1, end, &c->normal);
          if (s != nullptr && ends_corner(s, end)) {
            c->normal_end = s;
            *next = s;
            return no_texture ? FORM_VERTEX_NORMAL : FORM_VERTEX_TEXTURE_NORMAL;
          }
        }
      }
    }
  }
  while (p < end && !is_blank(*p)) {
    p++;
  }
  *next = p;
  return FORM_NONE;
}

static bool has_digit(const char *p, const char *end) {
  for (; p < end; p++) {
    if (is_digit(*p)) {
      return true;
    }
  }
  return false;
}

static void set_form_flags(face_context *ctx, corner_form form) {
  ctx->normal = form == FORM_VERTEX_NORMAL;
  ctx->texture =
      form == FORM_VERTEX_TEXTURE || form == FORM_VERTEX_TEXTURE_NORMAL;
  ctx->normal_and_texture = form == FORM_VERTEX_TEXTURE_NORMAL;
}

// Reads every corner of the line into ctx->corners, or stops at the first
// corner that empties the face and says why.
static face_issue read_corners(const char *p, const char *end,
                               face_context *ctx, corner_form *line_form) {
  corner_form form = FORM_NONE;
  bool with_normals = ctx->num_nvert > 0;
  for (;;) {
    while (p < end && is_blank(*p)) {
      p++;
    }
    if (p == end) {
      break;
    }
    const char *corner = p;
    corner_text c = {0, 0, nullptr, nullptr, nullptr};
    corner_form f = read_corner(corner, end, &c, &p);
    if (f == FORM_NONE) {
      if (!has_digit(corner, p)) {
        continue;  // no number in it: stepped over, like a stray "#"
      }
      return {FACE_BAD_CORNER, corner, size_t(p - corner)};
    }
    if (form == FORM_NONE) {
      form = f;
      set_form_flags(ctx, form);
    } else if (f != form) {
      return {FACE_MIXED_FORMS, corner, size_t(p - corner)};
    }
    int vertex = resolve(c.vertex, ctx->num_vert);
    if (vertex < 0) {
      return {FACE_VERTEX_OUT_OF_RANGE, corner, size_t(c.vertex_end - corner)};
    }
    int normal = -1;
    if (with_normals &&
        (f == FORM_VERTEX_NORMAL || f == FORM_VERTEX_TEXTURE_NORMAL)) {
      normal = resolve(c.normal, ctx->num_nvert);
      if (normal < 0) {
        return {FACE_NORMAL_OUT_OF_RANGE, c.normal_begin,
                size_t(c.normal_end - c.normal_begin)};
      }
    }
    if (ctx->corner_count == ctx->corners.size()) {
      ctx->corners.resize(2 * ctx->corners.size() + 64);
    }
    face_corner &slot = ctx->corners[ctx->corner_count++];
    slot.vertex = vertex;
    slot.normal = normal;
  }
  *line_form = form;
  if (ctx->corner_count > size_t(INT_MAX / 2)) {
    return {FACE_TOO_MANY_CORNERS, nullptr, 0};
  }
  if (!with_normals &&
      (form == FORM_VERTEX_NORMAL || form == FORM_VERTEX_TEXTURE_NORMAL)) {
    return {FACE_NORMALS_IGNORED, nullptr, 0};
  }
  return {FACE_FINE, nullptr, 0};
}

// Set by a face line whose new strip is started with its feeding, by the
// fast reading, rather than at once; never left set past the line.
static bool reset_pending = false;

// Starts a new strip of normal generation if the line has yet to.
static void settle_reset(face_context *ctx) {
  if (reset_pending) {
    reset_pending = false;
    normal_triangle(-1, 0.0, 0.0, 0.0, ctx->nvertices);
  }
}

// Feeds the corners of a vertex-form face to normal generation, until one
// names a vertex whose line has not been read yet: the reader then feeds
// every face again after the last line.
static void feed_corners(face_context *ctx) {
  for (size_t i = 0; i < ctx->corner_count; i++) {
    const face_corner &c = ctx->corners[i];
    if (c.vertex >= ctx->vertices_read) {
      ctx->forward_reference = true;
      ctx->feed_normals = false;
      return;
    }
    const vert_struct &v = ctx->vertices[c.vertex];
    normal_triangle(c.vertex, v.x, v.y, v.z, ctx->nvertices);
  }
}

// Any face line, every corner checked, with the reason when the face is
// emptied or read other than as written. The kind and the reset of the
// strip are set already. Out of line, as the walk below: the common short
// line then pays for neither.
__attribute__((noinline)) static face_issue
read_face_line_checked(const char *line, const char *end, face_struct *face,
                       face_context *ctx) {
  face->num = 0;
  face->index = nullptr;
  set_form_flags(ctx, FORM_NONE);
  ctx->corner_count = 0;

  corner_form form = FORM_NONE;
  face_issue issue = read_corners(line + 1, end, ctx, &form);
  if (issue.kind != FACE_FINE && issue.kind != FACE_NORMALS_IGNORED) {
    return issue;
  }
  size_t k = ctx->corner_count;
  if (k == 0) {
    return issue;
  }
  vert_struct **index = carve_corners(&ctx->arena, 2 * k);
  if (index == nullptr) {
    return {FACE_NO_MEMORY, nullptr, 0};
  }
  face->index = index;
  const face_corner *c = ctx->corners.data();
  vert_struct *v = ctx->vertices;
  vert_struct *n = ctx->nvertices;
  if (ctx->num_nvert > 0) {
    // Pair layout; the forms without normal numbers light every corner with
    // the file's first normal.
    bool named = form == FORM_VERTEX_NORMAL || form == FORM_VERTEX_TEXTURE_NORMAL;
    for (size_t i = 0; i < k; i++) {
      index[2 * i] = named ? &n[c[i].normal] : &n[0];
      index[2 * i + 1] = &v[c[i].vertex];
    }
    face->num = int(2 * k);
  } else if (form == FORM_VERTEX || form == FORM_VERTEX_NORMAL) {
    // Pair layout with the generated normal of each corner's vertex.
    for (size_t i = 0; i < k; i++) {
      index[2 * i] = &n[c[i].vertex];
      index[2 * i + 1] = &v[c[i].vertex];
    }
    face->num = int(2 * k);
    if (ctx->feed_normals) {
      feed_corners(ctx);
    }
  } else {
    // Texture numbers and no normals: the vertex-only layout.
    for (size_t i = 0; i < k; i++) {
      index[i] = &v[c[i].vertex];
    }
    face->num = int(k);
  }
  return issue;
}

// The end of every fast reading: the carved room becomes the face, the
// form flags are set and normal generation is fed. all_read: every corner's
// vertex line is known to be read already. with_normals: the file has
// normal lines.
static inline __attribute__((always_inline)) void
finish_plain_face(face_struct *face, face_context *ctx, vert_struct **room,
                  size_t k, corner_form form, bool all_read,
                  bool with_normals) {
  set_form_flags(ctx, form);
  carve_corners(&ctx->arena, 2 * k);
  face->index = room;
  if (with_normals || form == FORM_VERTEX) {
    face->num = int(2 * k);
  } else {
    face->num = int(k);
  }
  if (!with_normals && form == FORM_VERTEX && ctx->feed_normals) {
    // Fed up to the first corner whose vertex line is still to come.
    const vert_struct *v = ctx->vertices;
    size_t fed = all_read ? k : 0;
    const vert_struct *unread = v + ctx->vertices_read;
    while (fed < k && room[2 * fed + 1] < unread) {
      fed++;
    }
    if (reset_pending) {
      reset_pending = false;
      normal_pairs_after_reset(room, int(fed), v, ctx->nvertices);
    } else {
      normal_pairs(room, int(fed), v, ctx->nvertices);
    }
    if (fed < k) {
      ctx->forward_reference = true;
      ctx->feed_normals = false;
    }
  } else if (!with_normals) {
    settle_reset(ctx);  // never pending with normal lines
  }
}

#ifdef __SSE2__
// A short line is classified as a whole: one bit per byte for digits,
// slashes and white space, from which every number's place and length
// follow without a walk. Only digits, slashes and white space may be in it,
// every number of a vertex or normal at most eight digits, each in range:
// anything else is left to the walks below.
static const size_t short_face_most = 63;  // bytes after the kind letter
static const size_t short_face_reach = 72;  // the last number's word

struct line_bits {
  uint64_t digit;
  uint64_t slash;
  uint64_t blank;  // the bytes past the line's end count as white space
};

static inline line_bits classify_line(const char *p, size_t length) {
  const __m128i digit_shift = _mm_set1_epi8(0x50);    // '0' to -128
  const __m128i digit_top = _mm_set1_epi8(-118);      // past '9'
  const __m128i control_shift = _mm_set1_epi8(0x77);  // '\t' to -128
  const __m128i control_top = _mm_set1_epi8(-123);    // past '\r'
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i slash = _mm_set1_epi8('/');
  int chunks = int((length + 15) / 16);
  line_bits bits = {0, 0, 0};
  for (int i = 0; i < chunks; i++) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i));
    __m128i d = _mm_cmplt_epi8(_mm_add_epi8(x, digit_shift), digit_top);
    __m128i s = _mm_cmpeq_epi8(x, slash);
    __m128i b = _mm_or_si128(
        _mm_cmpeq_epi8(x, space),
        _mm_cmplt_epi8(_mm_add_epi8(x, control_shift), control_top));
    bits.digit |= uint64_t(unsigned(_mm_movemask_epi8(d))) << (16 * i);
    bits.slash |= uint64_t(unsigned(_mm_movemask_epi8(s))) << (16 * i);
    bits.blank |= uint64_t(unsigned(_mm_movemask_epi8(b))) << (16 * i);
  }
  uint64_t inside = (uint64_t(1) << length) - 1;
  bits.digit &= inside;
  bits.slash &= inside;
  bits.blank |= ~inside;
  return bits;
}

// The value of the run of 1 to 8 digits at p, p + 8 readable: shifted so
// they are the last of eight bytes, after zeros, then combined in pairs,
// fours and eights. A longer run gives a value of no use.
static inline uint64_t short_number(const char *p, int length) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  w = (w - 0x3030303030303030u) << ((64 - 8 * length) & 63);
  w = w * 10 + (w >> 8);
  return ((w & 0x000000FF000000FFu) * (100 + (uint64_t(1000000) << 32)) +
          ((w >> 16) & 0x000000FF000000FFu) * (1 + (uint64_t(10000) << 32))) >>
         32;
}

// Takes the next run of digits off starts and stops: where it begins and
// where it ends. false when there is none.
static inline bool next_run(uint64_t *starts, uint64_t *stops, int *begin,
                            int *end) {
  if (*starts == 0) {
    return false;
  }
  *begin = __builtin_ctzll(*starts);
  *end = __builtin_ctzll(*stops);
  *starts &= *starts - 1;
  *stops &= *stops - 1;
  return true;
}

// Reads a short line of form F, whose first corner is of that form, into
// the face; false, with nothing changed, when a corner is not taken here.
// starts and stops mark the first byte of each run of digits and the byte
// after it.
template <corner_form F, bool WithNormals>
static bool read_short_corners(const char *p, size_t length,
                               const line_bits &bits, uint64_t starts,
                               uint64_t stops, face_struct *face,
                               face_context *ctx) {
  // Each corner but the last takes at least two bytes.
  size_t most = (length + 1) / 2;
  vert_struct **room = reserve_corners(&ctx->arena, 2 * most);
  if (room == nullptr) {
    return false;
  }
  vert_struct *v = ctx->vertices;
  vert_struct *n = ctx->nvertices;
  const uint64_t num_vert = uint64_t(ctx->num_vert);
  const uint64_t num_nvert = uint64_t(ctx->num_nvert);
  // The slashes each corner's numbers are joined by; no other slash may be
  // in the line.
  uint64_t joints = 0;
  bool taken = true;
  size_t k = 0;
  uint64_t highest = 0;
  int s0, t0, s1, t1, s2, t2;
  while (next_run(&starts, &stops, &s0, &t0)) {
    // Lengths of 1 to 8 digits.
    uint64_t lengths = uint64_t(t0 - s0 - 1);
    uint64_t vertex = short_number(p + s0, t0 - s0) - 1;
    if (vertex >= num_vert) {
      taken = false;
      break;
    }
    uint64_t normal = 0;
    if (F != FORM_VERTEX) {
      if (!next_run(&starts, &stops, &s1, &t1)) {
        taken = false;
        break;
      }
      if (F == FORM_VERTEX_NORMAL) {
        joints |= uint64_t(3) << t0;
        if (s1 != t0 + 2) {
          taken = false;
          break;
        }
      } else if (F == FORM_VERTEX_TEXTURE) {
        joints |= uint64_t(1) << t0;
        if (s1 != t0 + 1) {
          taken = false;
          break;
        }
      } else {
        if (!next_run(&starts, &stops, &s2, &t2)) {
          taken = false;
          break;
        }
        joints |= (uint64_t(1) << t0) | (uint64_t(1) << t1);
        if (s1 != t0 + 1 || s2 != t1 + 1) {
          taken = false;
          break;
        }
      }
      if (F == FORM_VERTEX_NORMAL || F == FORM_VERTEX_TEXTURE_NORMAL) {
        // The normal number is the corner's last run of digits.
        int from = F == FORM_VERTEX_NORMAL ? s1 : s2;
        int to = F == FORM_VERTEX_NORMAL ? t1 : t2;
        lengths |= uint64_t(to - from - 1);
        normal = short_number(p + from, to - from) - 1;
        if (normal >= num_nvert) {
          taken = false;
          break;
        }
      }
    }
    if (lengths >= 8) {
      taken = false;
      break;
    }
    if (WithNormals) {
      room[2 * k] = &n[normal];
      room[2 * k + 1] = &v[vertex];
    } else if (F == FORM_VERTEX) {
      room[2 * k] = &n[vertex];
      room[2 * k + 1] = &v[vertex];
      highest = vertex > highest ? vertex : highest;
    } else {
      room[k] = &v[vertex];
    }
    k++;
  }
  if (!taken || joints != bits.slash) {
    // What was written goes back to zero, as the arena hands out its room.
    std::memset(static_cast<void *>(room), 0, 2 * k * sizeof(*room));
    return false;
  }
  finish_plain_face(face, ctx, room, k, F,
                    highest < uint64_t(ctx->vertices_read), WithNormals);
  return true;
}

static bool read_short_face(const char *line, const char *end,
                            face_struct *face, face_context *ctx) {
  const char *p = line + 1;
  size_t length = size_t(end - p);
  // No text limit (nullptr) or one too near fails the one comparison of
  // addresses.
  if (length == 0 || length > short_face_most ||
      uintptr_t(ctx->text_limit) < uintptr_t(p) + short_face_reach) {
    return false;
  }
  line_bits bits = classify_line(p, length);
  uint64_t inside = (uint64_t(1) << length) - 1;
  if ((inside & ~(bits.digit | bits.slash | bits.blank)) != 0 ||
      bits.digit == 0) {
    return false;
  }
  uint64_t starts = bits.digit & ~(bits.digit << 1);
  uint64_t stops = ~bits.digit & (bits.digit << 1);
  bool with_normals = ctx->num_nvert > 0;
  // The first corner gives the form: what follows its first number, and
  // for a single slash what follows its second. Normal numbers without
  // normal lines are left to the walks, which warn about them.
  int t0 = __builtin_ctzll(stops);
  if ((bits.blank >> t0) & 1) {
    return with_normals ? read_short_corners<FORM_VERTEX, true>(
                              p, length, bits, starts, stops, face, ctx)
                        : read_short_corners<FORM_VERTEX, false>(
                              p, length, bits, starts, stops, face, ctx);
  }
  if ((bits.slash >> (t0 + 1)) & 1) {
    return with_normals && read_short_corners<FORM_VERTEX_NORMAL, true>(
                               p, length, bits, starts, stops, face, ctx);
  }
  uint64_t rest = stops & (stops - 1);
  if (rest == 0) {
    return false;
  }
  if ((bits.blank >> __builtin_ctzll(rest)) & 1) {
    return with_normals ? read_short_corners<FORM_VERTEX_TEXTURE, true>(
                              p, length, bits, starts, stops, face, ctx)
                        : read_short_corners<FORM_VERTEX_TEXTURE, false>(
                              p, length, bits, starts, stops, face, ctx);
  }
  return with_normals && read_short_corners<FORM_VERTEX_TEXTURE_NORMAL, true>(
                             p, length, bits, starts, stops, face, ctx);
}
#else
static bool read_short_face(const char *, const char *, face_struct *,
                            face_context *) {
  return false;
}
#endif

// The common line, read in one walk: every corner of the first corner's
// form with its numbers in range, written straight into the arena. Anything
// else (a bad or mixed corner, a number out of range, a corner without
// digits, normal numbers in a file without normals, no corner at all) is
// left to the checked reading above, which gives it its warning; false
// then, with nothing changed but the kind and the reset.
static const size_t plain_face_most = 4096;

__attribute__((noinline)) static bool
read_plain_face(const char *line, const char *end, face_struct *face,
                face_context *ctx) {
  // Each corner takes at least one character and one blank after it. Room
  // for that many is held at the arena's free part while the line is read;
  // very long lines are counted first by the checked reading instead, so
  // the room held stays small.
  size_t most = size_t(end - line) / 2;
  if (most == 0 || most > plain_face_most) {
    return false;
  }
  vert_struct **room = reserve_corners(&ctx->arena, 2 * most);
  if (room == nullptr) {
    return false;
  }
  vert_struct *v = ctx->vertices;
  vert_struct *n = ctx->nvertices;
  const int num_vert = ctx->num_vert;
  const int num_nvert = ctx->num_nvert;
  const bool with_normals = num_nvert > 0;
  const char *limit = ctx->text_limit != nullptr && ctx->text_limit > end
                          ? ctx->text_limit
                          : end;
  corner_form form = FORM_NONE;
  size_t k = 0;
  const char *p = line + 1;
  for (;;) {
    while (p < end && is_blank(*p)) {
      p++;
    }
    if (p == end) {
      break;
    }
    int64_t number;
    int64_t normal_number = 0;
    p = read_integer(p, end, limit, &number);
    if (p == nullptr) {
      break;
    }
    corner_form f = FORM_VERTEX;
    if (p < end && *p == '/') {
      p++;
      int64_t texture;
      if (p < end && *p == '/') {
        f = FORM_VERTEX_NORMAL;
        p = read_integer(p + 1, end, limit, &normal_number);
      } else if ((p = read_integer(p, end, limit, &texture)) != nullptr) {
        f = FORM_VERTEX_TEXTURE;
        if (p < end && *p == '/') {
          f = FORM_VERTEX_TEXTURE_NORMAL;
          p = read_integer(p + 1, end, limit, &normal_number);
        }
      }
      if (p == nullptr) {
        break;
      }
    }
    if (p < end && !is_blank(*p)) {
      p = nullptr;
      break;
    }
    if (form != f) {
      if (form != FORM_NONE) {
        p = nullptr;
        break;
      }
      form = f;
      if (!with_normals &&
          (f == FORM_VERTEX_NORMAL || f == FORM_VERTEX_TEXTURE_NORMAL)) {
        p = nullptr;
        break;
      }
    }
    int vertex = resolve(number, num_vert);
    if (vertex < 0) {
      p = nullptr;
      break;
    }
    if (with_normals) {
      int normal = 0;
      if (f == FORM_VERTEX_NORMAL || f == FORM_VERTEX_TEXTURE_NORMAL) {
        normal = resolve(normal_number, num_nvert);
        if (normal < 0) {
          p = nullptr;
          break;
        }
      }
      room[2 * k] = &n[normal];
      room[2 * k + 1] = &v[vertex];
    } else if (f == FORM_VERTEX) {
      room[2 * k] = &n[vertex];
      room[2 * k + 1] = &v[vertex];
    } else {
      room[k] = &v[vertex];
    }
    k++;
  }
  if (p == nullptr || k == 0) {
    // What was written goes back to zero, as the arena hands out its room.
    std::memset(static_cast<void *>(room), 0, 2 * k * sizeof(*room));
    return false;
  }
  finish_plain_face(face, ctx, room, k, form, false, with_normals);
  return true;
}

face_issue read_face_line(const char *line, const char *end, face_struct *face,
                          face_context *ctx) {
  // Every kind but "q" starts a new strip (the corners of a "q" line
  // continue it). When the face may feed normal generation, the fast
  // reading does the reset with its feeding.
  char kind = *line;
  if (kind == 'q') {
    face->tri_strip = 2;
  } else {
    face->tri_strip = kind == 't' ? 1 : 0;
    if (ctx->num_nvert == 0 && ctx->feed_normals) {
      reset_pending = true;
    } else {
      normal_triangle(-1, 0.0, 0.0, 0.0, ctx->nvertices);
    }
  }
  if (read_short_face(line, end, face, ctx) ||
      read_plain_face(line, end, face, ctx)) {
    return {FACE_FINE, nullptr, 0};
  }
  settle_reset(ctx);
  return read_face_line_checked(line, end, face, ctx);
}
