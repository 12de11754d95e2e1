// SPDX-License-Identifier: MIT
// The PLY reader: the header read word by word, its counts checked against
// the bytes after it, then the body in one pass, ASCII or binary.
#include "model/ply/ply.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "model/records/blocks.h"
#include "model/bytes_in/byte_stream.h"
#include "model/formats.h"
#include "model/mesh.h"
#include "model/obj_grammar/numbers.h"
#include "normals/normal.h"
#include "normals/work_in_parts.h"

MESHLARK_BEGIN_NAMESPACE

namespace {

enum ply_type : unsigned char {
  TYPE_NONE,  // of a property: not a list
  TYPE_INT8,
  TYPE_UINT8,
  TYPE_INT16,
  TYPE_UINT16,
  TYPE_INT32,
  TYPE_UINT32,
  TYPE_FLOAT32,
  TYPE_FLOAT64,
};

const int type_bytes[] = {0, 1, 1, 2, 2, 4, 4, 4, 8};

const struct {
  const char *name;
  ply_type type;
} type_names[] = {
    {"char", TYPE_INT8},      {"int8", TYPE_INT8},
    {"uchar", TYPE_UINT8},    {"uint8", TYPE_UINT8},
    {"short", TYPE_INT16},    {"int16", TYPE_INT16},
    {"ushort", TYPE_UINT16},  {"uint16", TYPE_UINT16},
    {"int", TYPE_INT32},      {"int32", TYPE_INT32},
    {"uint", TYPE_UINT32},    {"uint32", TYPE_UINT32},
    {"float", TYPE_FLOAT32},  {"float32", TYPE_FLOAT32},
    {"double", TYPE_FLOAT64}, {"float64", TYPE_FLOAT64},
};

// What a property is to the reader; ROLE_NONE is read past.
enum ply_role : unsigned char {
  ROLE_NONE,
  ROLE_X,
  ROLE_Y,
  ROLE_Z,
  ROLE_NX,
  ROLE_NY,
  ROLE_NZ,
  ROLE_RED,
  ROLE_GREEN,
  ROLE_BLUE,
  ROLE_CORNERS,
  ROLES
};

const char *const vertex_roles[] = {nullptr, "x",  "y",   "z",     "nx",
                                    "ny",    "nz", "red", "green", "blue"};

struct ply_property {
  ply_type type;   // of the value, or of a list's items
  ply_type count;  // of a list's count; TYPE_NONE: not a list
  ply_role role;
};

enum element_kind { ELEMENT_OTHER, ELEMENT_VERTEX, ELEMENT_FACE };

struct ply_element {
  unsigned long long count;
  int first;       // its first property
  int properties;  // how many
  element_kind kind;
};

enum ply_format { FORMAT_NONE, FORMAT_ASCII, FORMAT_LITTLE, FORMAT_BIG };

// Bounds on the header, so that it is read into fixed tables: far more
// than the files of scanners and point-cloud tools hold.
const int most_elements = 64;
const int most_properties = 1024;
const long long longest_header = 1 << 20;

struct ply_header {
  ply_format format;
  ply_element element[most_elements];
  int elements;
  ply_property property[most_properties];
  int properties;
  long long body;  // the offset of the body
  int vertex;      // the vertex element, or -1
  int face;        // the face element, or -1
  bool normals;    // nx, ny, nz on the vertex element
  bool colours;    // red, green, blue on the vertex element
};

}  // namespace

static bool is_integer_type(ply_type t) {
  return t != TYPE_NONE && t != TYPE_FLOAT32 && t != TYPE_FLOAT64;
}

static ply_type type_of(const word &w) {
  for (const auto &t : type_names) {
    if (word_is(w, t.name)) {
      return t.type;
    }
  }
  return TYPE_NONE;
}

static read_status header_failure(reading_log *r, long long line,
                                  const char *why, const word *w) {
  if (w != nullptr) {
    quoted q = quote(w->begin, size_t(w->end - w->begin));
    fail(r, "line %lld: %s \"%s\"; not read", line, why, q.text);
  } else {
    fail(r, "line %lld: %s; not read", line, why);
  }
  return READ_MALFORMED;
}

// The next word of the header line line; false when the line has no more.
static bool line_word(byte_stream *s, word *w, long long line) {
  return next_word(s, w) && w->line == line && !w->cut;
}

// An unsigned whole number of at most 19 digits.
static bool whole_number(const word &w, unsigned long long *value) {
  if (w.end == w.begin || w.end - w.begin > 19) {
    return false;
  }
  unsigned long long v = 0;
  for (const char *p = w.begin; p < w.end; p++) {
    if (*p < '0' || *p > '9') {
      return false;
    }
    v = v * 10 + unsigned(*p - '0');
  }
  *value = v;
  return true;
}

// The header, from its "ply" line to its "end_header" line.
static read_status read_header(byte_stream *s, reading_log *r,
                               ply_header *h) {
  h->format = FORMAT_NONE;
  h->elements = 0;
  h->properties = 0;
  h->vertex = h->face = -1;
  word w;
  next_word(s, &w);  // "ply", as the format was told by
  skip_line(s);
  for (;;) {
    if (!next_word(s, &w)) {
      fail(r, "the header has no end_header line; not read");
      return READ_MALFORMED;
    }
    const long long line = w.line;
    if (stream_offset(s) > longest_header) {
      return header_failure(r, line, "the header runs on past its first MB",
                            nullptr);
    }
    if (word_is(w, "comment") || word_is(w, "obj_info")) {
      skip_line(s);
    } else if (word_is(w, "format")) {
      if (!line_word(s, &w, line)) {
        return header_failure(r, line, "a format line without its format",
                              nullptr);
      }
      h->format = word_is(w, "ascii")                  ? FORMAT_ASCII
                  : word_is(w, "binary_little_endian") ? FORMAT_LITTLE
                  : word_is(w, "binary_big_endian")    ? FORMAT_BIG
                                                       : FORMAT_NONE;
      if (h->format == FORMAT_NONE) {
        return header_failure(r, line, "no format is called", &w);
      }
      skip_line(s);  // the version
    } else if (word_is(w, "element")) {
      if (h->elements == most_elements) {
        return header_failure(r, line, "more elements than are read", nullptr);
      }
      ply_element &e = h->element[h->elements];
      if (!line_word(s, &w, line)) {
        return header_failure(r, line, "an element line without its name",
                              nullptr);
      }
      e.kind = word_is(w, "vertex") ? ELEMENT_VERTEX
               : word_is(w, "face") ? ELEMENT_FACE
                                    : ELEMENT_OTHER;
      if (!line_word(s, &w, line) || !whole_number(w, &e.count)) {
        return header_failure(r, line, "an element line without its count",
                              nullptr);
      }
      // The first element of each kind is read; later ones are read past.
      int *first = e.kind == ELEMENT_VERTEX ? &h->vertex
                   : e.kind == ELEMENT_FACE ? &h->face
                                            : nullptr;
      if (first != nullptr) {
        if (*first >= 0) {
          e.kind = ELEMENT_OTHER;
        } else {
          *first = h->elements;
        }
      }
      e.first = h->properties;
      e.properties = 0;
      h->elements++;
      skip_line(s);
    } else if (word_is(w, "property")) {
      if (h->elements == 0) {
        return header_failure(r, line, "a property before any element",
                              nullptr);
      }
      if (h->properties == most_properties) {
        return header_failure(r, line, "more properties than are read",
                              nullptr);
      }
      ply_element &e = h->element[h->elements - 1];
      ply_property &p = h->property[h->properties];
      p.count = TYPE_NONE;
      p.role = ROLE_NONE;
      if (!line_word(s, &w, line)) {
        return header_failure(r, line, "a property line without its type",
                              nullptr);
      }
      if (word_is(w, "list")) {
        if (!line_word(s, &w, line) ||
            !is_integer_type(p.count = type_of(w))) {
          return header_failure(r, line, "a list whose count is not of a "
                                         "whole-number type", nullptr);
        }
        if (!line_word(s, &w, line)) {
          return header_failure(r, line, "a list without its item type",
                                nullptr);
        }
      }
      if ((p.type = type_of(w)) == TYPE_NONE) {
        return header_failure(r, line, "no type is called", &w);
      }
      if (!line_word(s, &w, line)) {
        return header_failure(r, line, "a property line without its name",
                              nullptr);
      }
      if (e.kind == ELEMENT_VERTEX && p.count == TYPE_NONE) {
        for (int k = ROLE_X; k <= ROLE_BLUE; k++) {
          if (word_is(w, vertex_roles[k])) {
            p.role = ply_role(k);
          }
        }
      } else if (e.kind == ELEMENT_FACE && p.count != TYPE_NONE &&
                 (word_is(w, "vertex_indices") ||
                  word_is(w, "vertex_index"))) {
        if (!is_integer_type(p.type)) {
          return header_failure(r, line,
                                "vertex numbers not of a whole-number type",
                                nullptr);
        }
        p.role = ROLE_CORNERS;
      }
      e.properties++;
      h->properties++;
      skip_line(s);
    } else if (word_is(w, "end_header")) {
      // The body starts after this line's end, which is a line feed, with
      // a carriage return before it or not.
      size_t have = bytes_at_hand(s, 2);
      if (have >= 1 && s->p[0] == '\n') {
        s->p += 1;
        s->line++;
      } else if (have >= 2 && s->p[0] == '\r' && s->p[1] == '\n') {
        s->p += 2;
        s->line++;
      } else if (have != 0) {
        return header_failure(r, line, "end_header not alone on its line",
                              nullptr);
      }
      h->body = stream_offset(s);
      break;
    } else {
      return header_failure(r, line, "no header line starts with", &w);
    }
  }
  if (h->format == FORMAT_NONE) {
    fail(r, "the header has no format line; not read");
    return READ_MALFORMED;
  }
  return READ_OK;
}

// Which roles an element's properties have, each once.
static bool has_roles(const ply_header &h, int element, ply_role a, ply_role b,
                      ply_role c) {
  if (element < 0) {
    return false;
  }
  bool seen[ROLES] = {};
  const ply_element &e = h.element[element];
  for (int i = e.first; i < e.first + e.properties; i++) {
    seen[h.property[i].role] = true;
  }
  return seen[a] && seen[b] && seen[c];
}

// The fewest bytes an element takes: binary, its values and its lists'
// counts; ASCII, a digit and a blank a value.
static unsigned long long least_bytes(const ply_header &h,
                                      const ply_element &e) {
  unsigned long long n = 0;
  for (int i = e.first; i < e.first + e.properties; i++) {
    const ply_property &p = h.property[i];
    n += h.format == FORMAT_ASCII ? 2
                                  : unsigned(type_bytes[p.count != TYPE_NONE
                                                            ? p.count
                                                            : p.type]);
  }
  return n;
}

// Whether the body of body_bytes can hold what the header announces; told
// when not.
static bool counts_fit(const ply_header &h, unsigned long long body_bytes,
                       reading_log *r) {
  // The last ASCII value needs no blank after it.
  unsigned long long room = body_bytes + (h.format == FORMAT_ASCII ? 1 : 0);
  unsigned long long need = 0;
  for (int i = 0; i < h.elements; i++) {
    const ply_element &e = h.element[i];
    unsigned long long least = least_bytes(h, e);
    if (least == 0) {
      continue;
    }
    if (e.count > (room - need) / least) {
      fail(r,
           "the header announces %llu elements of its element %d, more than "
           "the %llu bytes after it hold; not read",
           e.count, i + 1, body_bytes);
      return false;
    }
    need += e.count * least;
  }
  return true;
}

namespace {

// The body's reading: where each value goes.
struct ply_reading {
  reading_log *r;
  const ply_header *h;
  long long size;
  bool ascii, big;
  vert_struct *vertices;
  vert_struct *nvertices;
  face_struct *faces;
  float *colours;
  corner_arena arena;
  int num_vert;
  int num_faces;
  double *box;
  int faces_read;
  long long vertices_read;
  bool stopped;    // cut short or broken: the rest is left out
  bool no_memory;
  int binary_parts;  // of the binary parts path, or below 2: not taken
  word w;
};

// One value as it was read: its number, and for whole-number types the
// exact whole number.
struct ply_value {
  double number;
  long long whole;
};

}  // namespace

// The value of size bytes at p in the body's byte order.
static inline uint64_t load_bytes(const char *p, int size, bool big) {
  auto *b = reinterpret_cast<const unsigned char *>(p);
  uint64_t v = 0;
  for (int i = 0; i < size; i++) {
    v = v << 8 | b[big ? i : size - 1 - i];
  }
  return v;
}

static inline ply_value value_of(uint64_t bits, ply_type t) {
  switch (t) {
  case TYPE_INT8: return {double(int8_t(bits)), int8_t(bits)};
  case TYPE_UINT8: return {double(uint8_t(bits)), uint8_t(bits)};
  case TYPE_INT16: return {double(int16_t(bits)), int16_t(bits)};
  case TYPE_UINT16: return {double(uint16_t(bits)), uint16_t(bits)};
  case TYPE_INT32: return {double(int32_t(bits)), int32_t(bits)};
  case TYPE_UINT32: return {double(uint32_t(bits)), uint32_t(bits)};
  case TYPE_FLOAT32: {
    uint32_t u = uint32_t(bits);
    float f;
    std::memcpy(&f, &u, sizeof f);
    return {f, 0};
  }
  case TYPE_FLOAT64: {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return {d, 0};
  }
  case TYPE_NONE: break;
  }
  return {0.0, 0};
}

// The value of type t at p, in the body's byte order. One switch on the
// type, each case a load of its own size: a loop over the size and a
// second switch for every value cost the binary body most of its reading.
static inline ply_value value_at(const char *p, ply_type t, bool big) {
  switch (t) {
  case TYPE_INT8:
  case TYPE_UINT8: return value_of(load_bytes(p, 1, big), t);
  case TYPE_INT16:
  case TYPE_UINT16: return value_of(load_bytes(p, 2, big), t);
  case TYPE_INT32:
  case TYPE_UINT32:
  case TYPE_FLOAT32: return value_of(load_bytes(p, 4, big), t);
  case TYPE_FLOAT64: return value_of(load_bytes(p, 8, big), t);
  case TYPE_NONE: break;
  }
  return {0.0, 0};
}

// Where the body stops short: told once, and the rest is left out.
static void stop_body(ply_reading *b, const char *element, long long number,
                      const char *why) {
  if (!b->stopped) {
    b->stopped = true;
    if (b->ascii) {
      warn(b->r, b->w.line, "%s in %s %lld; the rest is left out", why,
           element, number);
    } else {
      warn_at(b->r, element, number, "%s; the rest is left out", why);
    }
  }
}

bool whole_word(const char *begin, const char *end, long long *value) {
  const char *p = begin;
  bool minus = p < end && (*p == '-' || *p == '+') && *p++ == '-';
  if (p == end || end - p > 18) {
    return false;
  }
  long long v = 0;
  for (; p < end; p++) {
    if (*p < '0' || *p > '9') {
      return false;
    }
    v = v * 10 + (*p - '0');
  }
  *value = minus ? -v : v;
  return true;
}

// The next value of type t; false (told) when the body ends or, in ASCII,
// the word is not a number of the type.
static bool next_value(ply_reading *b, byte_stream *s, ply_type t,
                       const char *element, long long number, ply_value *v) {
  if (b->ascii) {
    if (!next_word(s, &b->w)) {
      stop_body(b, element, number, "the values end");
      return false;
    }
    bool read = !b->w.cut &&
                (is_integer_type(t)
                     ? whole_word(b->w.begin, b->w.end, &v->whole)
                     : read_double(b->w.begin, b->w.end, s->end, &v->number) ==
                           b->w.end);
    if (!read) {
      quoted q = quote(b->w.begin, size_t(b->w.end - b->w.begin));
      char why[sizeof q.text + 40];
      std::snprintf(why, sizeof why, "\"%s\" is not a %s", q.text,
                    is_integer_type(t) ? "whole number" : "number");
      stop_body(b, element, number, why);
      return false;
    }
    if (is_integer_type(t)) {
      v->number = double(v->whole);
    }
    return true;
  }
  int n = type_bytes[t];
  if (bytes_at_hand(s, size_t(n)) < size_t(n)) {
    stop_body(b, element, number, "the file ends");
    return false;
  }
  *v = value_at(s->p, t, b->big);
  s->p += n;
  return true;
}

// The largest colour component of type t: floats as they are, whole
// numbers over the largest of 8 bits (of 16 for 16-bit types).
static double colour_scale(ply_type t) {
  return t == TYPE_INT16 || t == TYPE_UINT16 ? 65535.0
         : is_integer_type(t)               ? 255.0
                                            : 1.0;
}

float colour_value(double number, double scale) {
  const double c = number / scale;
  return c > 0.0 ? (c < 1.0 ? float(c) : 1.0f) : 0.0f;
}

static float colour_of(const ply_value &v, ply_type t) {
  return colour_value(v.number, colour_scale(t));
}

// The vertex of its values: a coordinate or normal component that is not a
// finite number is 0, told, as on an OBJ file's vertex and normal lines.
static void store_vertex(ply_reading *b, long long i, const double v[ROLES],
                         const ply_type types[ROLES],
                         const ply_value raw[ROLES]) {
  double xyz[6] = {v[ROLE_X], v[ROLE_Y], v[ROLE_Z],
                   v[ROLE_NX], v[ROLE_NY], v[ROLE_NZ]};
  bool finite = true;
  for (double &c : xyz) {
    finite &= std::isfinite(c);
    c = std::isfinite(c) ? c : 0.0;
  }
  if (!finite) {
    if (b->ascii) {
      warn(b->r, b->w.line, "a coordinate is not a finite number; read as 0");
    } else {
      warn_at(b->r, "vertex", i + 1,
              "a coordinate is not a finite number; read as 0");
    }
  }
  vert_struct *p = &b->vertices[i];
  *p = vert_struct{xyz[0], xyz[1], xyz[2]};
  save_bounding_box(p->x, p->y, p->z, &b->box[0], &b->box[1], &b->box[2],
                    &b->box[3], &b->box[4], &b->box[5]);
  if (b->h->normals) {
    b->nvertices[i] = vert_struct{xyz[3], xyz[4], xyz[5]};
  }
  if (b->colours != nullptr) {
    for (int k = 0; k < 3; k++) {
      b->colours[3 * i + k] = colour_of(raw[ROLE_RED + k], types[ROLE_RED + k]);
    }
  }
}

// Reads past count items of type t.
static bool skip_items(ply_reading *b, byte_stream *s, ply_type t,
                       long long count, const char *element, long long number) {
  ply_value v;
  if (b->ascii) {
    for (long long k = 0; k < count; k++) {
      if (!next_value(b, s, t, element, number, &v)) {
        return false;
      }
    }
    return true;
  }
  long long left = count * type_bytes[t];
  while (left > 0) {
    size_t have = bytes_at_hand(s, 1);
    if (have == 0) {
      stop_body(b, element, number, "the file ends");
      return false;
    }
    size_t k = size_t(left) < have ? size_t(left) : have;
    s->p += k;
    left -= (long long)k;
  }
  return true;
}

// A face's corner list of count items.
static bool read_corners(ply_reading *b, byte_stream *s, ply_type t,
                         long long count, long long face, long long line) {
  face_struct *f = &b->faces[face];
  if (count > INT_MAX / 2) {
    if (b->ascii) {
      warn(b->r, line, "more corners than a face can hold; the face is left "
                       "empty");
    } else {
      warn_at(b->r, "face", face + 1,
              "more corners than a face can hold; the face is left empty");
    }
    return skip_items(b, s, t, count, "face", face + 1);
  }
  vert_struct **room = count > 0 ? carve_corners(&b->arena, size_t(2 * count))
                                 : nullptr;
  if (count > 0 && room == nullptr) {
    b->no_memory = true;
    return false;
  }
  long long outside = -1;
  bool out = false;
  // Binary numbers brought to hand together when they are few, and read
  // in place; else one at a time.
  const size_t bytes = b->ascii ? 0 : size_t(count) * size_t(type_bytes[t]);
  const char *at = bytes > 0 && bytes <= 4096 && bytes_at_hand(s, bytes) >= bytes
                       ? s->p
                       : nullptr;
  for (long long k = 0; k < count; k++) {
    ply_value v;
    if (at != nullptr) {
      v = value_at(at, t, b->big);
      at += type_bytes[t];
      s->p = at;
    } else if (!next_value(b, s, t, "face", face + 1, &v)) {
      return false;
    }
    if (v.whole < 0 || v.whole >= b->num_vert) {
      if (!out) {
        out = true;
        outside = v.whole;
      }
      continue;
    }
    room[2 * k] = &b->nvertices[v.whole];
    room[2 * k + 1] = &b->vertices[v.whole];
  }
  if (out) {
    if (b->ascii) {
      warn(b->r, line,
           "vertex number %lld is out of range (%d vertices); the face is "
           "left empty",
           outside, b->num_vert);
    } else {
      warn_at(b->r, "face", face + 1,
              "vertex number %lld is out of range (%d vertices); the face is "
              "left empty",
              outside, b->num_vert);
    }
    return true;
  }
  f->tri_strip = 0;
  f->num = int(2 * count);
  f->index = room;
  return true;
}

#if MESHLARK_FAST_PATHS
// Whether the fast path can read the faces of the element: its one
// property the corner list, binary of a one-byte count and four-byte
// numbers, or ASCII.
static bool faces_fast_fit(const ply_reading &b, const ply_element &el) {
  if (el.kind != ELEMENT_FACE || el.properties != 1 || b.num_faces == 0) {
    return false;
  }
  const ply_property &p = b.h->property[el.first];
  // ASCII numbers are read alike whatever their types.
  return p.role == ROLE_CORNERS &&
         (b.ascii || ((p.count == TYPE_INT8 || p.count == TYPE_UINT8) &&
                      (p.type == TYPE_INT32 || p.type == TYPE_UINT32)));
}

// Whether the fast path can read the vertices of the element: binary, of
// one size, x, y and z floats, no normals or colours; the offsets of x, y
// and z into offset.
static bool points_fast_fit(const ply_reading &b, const ply_element &el,
                            size_t fixed, long long offset[3]) {
  if (b.ascii || el.kind != ELEMENT_VERTEX || fixed == 0 || b.h->normals ||
      b.h->colours) {
    return false;
  }
  int found = 0;
  long long at = 0;
  for (int j = el.first; j < el.first + el.properties; j++) {
    const ply_property &p = b.h->property[j];
    // A normal's part is checked as a coordinate even when the others are
    // missing: the plain reading's.
    if (p.role == ROLE_NX || p.role == ROLE_NY || p.role == ROLE_NZ) {
      return false;
    }
    if (p.role == ROLE_X || p.role == ROLE_Y || p.role == ROLE_Z) {
      if (p.type != TYPE_FLOAT32) {
        return false;
      }
      // The last of a role is the one the plain reading keeps.
      offset[p.role - ROLE_X] = at;
      found |= 1 << (p.role - ROLE_X);
    }
    at += type_bytes[p.type];
  }
  return found == 7;
}

// The fast path's share of the vertices from vertex first on: how many it
// read.
static unsigned long long read_points_fast(ply_reading *b, byte_stream *s,
                                           const ply_element &el,
                                           size_t fixed,
                                           const long long offset[3],
                                           unsigned long long first) {
  bytes_at_hand(s, fixed);
  const ply_point_room room = {b->vertices, b->box, (long long)fixed,
                               {offset[0], offset[1], offset[2]}, b->big};
  const long long read = read_ply_points_fast(
      &s->p, s->end, (long long)first, (long long)(el.count - first), room);
  if (read > 0) {
    b->vertices_read = (long long)first + read;
  }
  return (unsigned long long)read;
}

// The fast path's share of the faces from face first on, of the bytes it
// is given at hand and within the file: how many it read.
static unsigned long long read_faces_fast(ply_reading *b, byte_stream *s,
                                          const ply_element &el,
                                          unsigned long long first) {
  // Room for the longest face of one-byte counts, and for many ASCII ones.
  bytes_at_hand(s, 1 + 4 * 255);
  const char *end = s->end;
  const long long within = b->size - stream_offset(s);
  if (end - s->p > within) {
    end = within > 0 ? s->p + within : s->p;
  }
  const ply_property &p = b->h->property[el.first];
  const ply_face_room room = {b->faces,     b->vertices,
                              b->nvertices, b->num_vert,
                              &b->arena,    b->big,
                              p.count == TYPE_INT8, p.type == TYPE_INT32};
  const long long left = (long long)(el.count - first);
  const long long read =
      b->ascii ? read_ply_text_faces_fast(&s->p, end, (long long)first, left,
                                          room, &s->line, &b->w,
                                          &b->no_memory)
               : read_ply_faces_fast(&s->p, end, (long long)first, left, room,
                                     &b->no_memory);
  if (read > 0) {
    b->faces_read = int(first + (unsigned long long)read);
  }
  return (unsigned long long)read;
}
#endif

#if MESHLARK_FAST_PATHS
// The elements the plain reading reads, when they are the vertex element
// and then, if any, the face element of its corner list alone that the
// fast path takes: how many (1 or 2); 0 when they are any others.
static int elements_in_order(const ply_reading &b) {
  const ply_header &h = *b.h;
  int seen = 0;
  for (int e = 0; e < h.elements; e++) {
    const ply_element &el = h.element[e];
    if (el.count == 0 || el.properties == 0) {
      continue;  // the plain reading reads nothing of it
    }
    const bool next_kind = seen == 0 ? e == h.vertex
                                     : seen == 1 && e == h.face &&
                                           faces_fast_fit(b, el);
    if (!next_kind) {
      return 0;
    }
    seen++;
  }
  return seen;
}

// The most vertex properties the parts path takes.
const int most_text_properties = 64;

// The parts path's room for the body, when it can read it: ASCII, in the
// mapping whole, the vertex element of values alone, then, if any, the
// face element of its corner list alone, and no other element that has
// anything to read; property the room for its properties.
static bool text_parts_fit(ply_reading *r, const byte_stream *s,
                           ply_text_property *property, ply_text_room *room) {
  const ply_reading &b = *r;
  const ply_header &h = *b.h;
  const file_text *file = s->file;
  if (!b.ascii || file->text == nullptr || h.body > (long long)file->size ||
      b.num_vert == 0) {
    return false;
  }
  const int seen = elements_in_order(b);
  if (seen == 0) {
    return false;
  }
  const ply_element &v = h.element[h.vertex];
  if (v.properties > most_text_properties) {
    return false;
  }
  room->colour_scale[0] = room->colour_scale[1] = room->colour_scale[2] = 1.0;
  for (int j = 0; j < v.properties; j++) {
    const ply_property &p = h.property[v.first + j];
    if (p.count != TYPE_NONE) {
      return false;
    }
    // The roles in the order of the slots, none last.
    static const int slot_of[ROLES] = {9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    property[j] = ply_text_property{slot_of[p.role], is_integer_type(p.type)};
    if (p.role >= ROLE_RED && p.role <= ROLE_BLUE) {
      // The last of a role is the one the plain reading keeps.
      room->colour_scale[p.role - ROLE_RED] = colour_scale(p.type);
    }
  }
  room->body = file->text + h.body;
  room->end = file->text + file->size;
  room->limit = room->end;
  room->property = property;
  room->properties = v.properties;
  room->num_vert = b.num_vert;
  room->num_faces = seen == 2 ? b.num_faces : 0;
  room->vertices = b.vertices;
  room->nvertices = b.nvertices;
  room->colours = b.colours;
  room->normals = h.normals;
  room->faces = b.faces;
  room->arena = &r->arena;
  room->box = b.box;
  return true;
}
#endif

#if MESHLARK_FAST_PATHS
// The parts the binary parts path cuts the body into, from the header: 0
// when it cannot read it, as when the body is ASCII or not in the mapping
// whole; else the vertex element of values alone, then, if any, the face
// element of its corner list alone of a one-byte count and four-byte
// numbers, and no other element that has anything to read. Below 2 parts
// the plain reading's fast paths read it as well.
static int binary_parts_for(const ply_reading &b, const byte_stream *s) {
  const ply_header &h = *b.h;
  const file_text *file = s->file;
  if (b.ascii || file->text == nullptr || h.body > (long long)file->size ||
      b.num_vert == 0) {
    return 0;
  }
  if (elements_in_order(b) == 0) {
    return 0;
  }
  const ply_element &v = h.element[h.vertex];
  for (int j = v.first; j < v.first + v.properties; j++) {
    if (h.property[j].count != TYPE_NONE) {
      return 0;
    }
  }
  const int parts = parts_for((long long)file->size - h.body, 1 << 20);
  const int most = b.num_vert < most_binary_parts ? b.num_vert
                                                  : most_binary_parts;
  return parts < most ? parts : most;
}

// The binary parts path's room for the body that binary_parts_for cut into
// parts; property the room for the vertex's properties.
static void binary_parts_room(ply_reading *r, const byte_stream *s,
                              ply_binary_property *property,
                              ply_binary_room *room) {
  const ply_reading &b = *r;
  const ply_header &h = *b.h;
  const ply_element &v = h.element[h.vertex];
  room->colour_scale[0] = room->colour_scale[1] = room->colour_scale[2] = 1.0;
  int at = 0;
  for (int j = 0; j < v.properties; j++) {
    const ply_property &p = h.property[v.first + j];
    // The roles in the order of the slots, none last.
    static const int slot_of[ROLES] = {9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    property[j] = ply_binary_property{
        at, type_bytes[p.type], !is_integer_type(p.type),
        p.type == TYPE_INT8 || p.type == TYPE_INT16 || p.type == TYPE_INT32,
        slot_of[p.role]};
    at += type_bytes[p.type];
    if (p.role >= ROLE_RED && p.role <= ROLE_BLUE) {
      // The last of a role is the one the plain reading keeps.
      room->colour_scale[p.role - ROLE_RED] = colour_scale(p.type);
    }
  }
  const file_text *file = s->file;
  room->body = file->text + h.body;
  room->end = file->text + file->size;
  room->property = property;
  room->properties = v.properties;
  room->stride = at;
  room->num_vert = b.num_vert;
  room->num_faces = 0;
  room->count_signed = room->index_signed = false;
  if (elements_in_order(b) == 2) {
    const ply_property &p = h.property[h.element[h.face].first];
    room->num_faces = b.num_faces;
    room->count_signed = p.count == TYPE_INT8;
    room->index_signed = p.type == TYPE_INT32;
  }
  room->big = b.big;
  room->vertices = b.vertices;
  room->nvertices = b.nvertices;
  room->colours = b.colours;
  room->normals = h.normals;
  room->faces = b.faces;
  room->arena = &r->arena;
  room->box = b.box;
  room->parts = b.binary_parts;
}
#endif

// The body, after the header, element by element.
static read_status read_body(ply_reading *b, byte_stream *s) {
  const ply_header &h = *b->h;
  for (int e = 0; e < h.elements && !b->stopped && !b->no_memory; e++) {
    const ply_element &el = h.element[e];
    if (el.properties == 0) {
      continue;  // nothing to read, however many there are
    }
    const char *name = el.kind == ELEMENT_VERTEX ? "vertex"
                       : el.kind == ELEMENT_FACE ? "face"
                                                 : "element";
    // A binary element of values alone has one size: its bytes are
    // brought to hand at once and read in place.
    size_t fixed = 0;
    for (int j = el.first; j < el.first + el.properties && !b->ascii; j++) {
      const ply_property &p = h.property[j];
      fixed = p.count == TYPE_NONE && (j == el.first || fixed > 0)
                  ? fixed + size_t(type_bytes[p.type])
                  : 0;
    }
    // The values by their role; set once here, since every instance sets
    // the same roles again (clearing them for each cost a third of the
    // reading of a binary file).
    double v[ROLES] = {};
    ply_value raw[ROLES] = {};
    ply_type types[ROLES] = {};
#if MESHLARK_FAST_PATHS
    const bool fast_faces = faces_fast_fit(*b, el);
    long long offset[3] = {0, 0, 0};
    const bool fast_points = points_fast_fit(*b, el, fixed, offset);
#endif
    for (unsigned long long i = 0; i < el.count; i++) {
#if MESHLARK_FAST_PATHS
      if (fast_points) {
        i += read_points_fast(b, s, el, fixed, offset, i);
        if (i == el.count) {
          break;
        }
      }
      // The faces the fast path takes; the plain reading reads the next.
      if (fast_faces) {
        i += read_faces_fast(b, s, el, i);
        if (b->no_memory) {
          return READ_OK;
        }
        if (i == el.count) {
          break;
        }
      }
#endif
      const long long number = (long long)i + 1;
      if (fixed > 0 && bytes_at_hand(s, fixed) >= fixed) {
        const char *at = s->p;
        for (int j = el.first; j < el.first + el.properties; j++) {
          const ply_property &p = h.property[j];
          const int n = type_bytes[p.type];
          const ply_value value = value_at(at, p.type, b->big);
          at += n;
          v[p.role] = value.number;
          raw[p.role] = value;
          types[p.role] = p.type;
        }
        s->p = at;
        if (el.kind == ELEMENT_VERTEX) {
          store_vertex(b, (long long)i, v, types, raw);
          b->vertices_read = (long long)i + 1;
        }
        continue;
      }
      for (int j = el.first; j < el.first + el.properties; j++) {
        const ply_property &p = h.property[j];
        ply_value value;
        if (p.count == TYPE_NONE) {
          if (!next_value(b, s, p.type, name, number, &value)) {
            return READ_OK;
          }
          v[p.role] = value.number;
          raw[p.role] = value;
          types[p.role] = p.type;
          continue;
        }
        if (!next_value(b, s, p.count, name, number, &value)) {
          return READ_OK;
        }
        long long count = value.whole;
        const long long line = b->w.line;
        // A list's items must fit in what is left of the file.
        long long left = b->size - stream_offset(s);
        long long least = b->ascii ? 1 : type_bytes[p.type];
        if (count < 0 || count > (left + 1) / least) {
          char why[80];
          std::snprintf(why, sizeof why,
                        "a list of %lld items, more than the file holds",
                        count);
          stop_body(b, name, number, why);
          return READ_OK;
        }
        bool read = p.role == ROLE_CORNERS
                        ? read_corners(b, s, p.type, count, (long long)i, line)
                        : skip_items(b, s, p.type, count, name, number);
        if (!read) {
          return READ_OK;
        }
      }
      if (el.kind == ELEMENT_VERTEX) {
        store_vertex(b, (long long)i, v, types, raw);
        b->vertices_read = (long long)i + 1;
      } else if (el.kind == ELEMENT_FACE && b->num_faces > 0) {
        b->faces_read = int(i + 1);
      }
    }
  }
  return READ_OK;
}

// The body, all of it: by the parts path where it fits and reads it, else
// element by element.
static read_status read_whole_body(ply_reading *b, byte_stream *s) {
#if MESHLARK_FAST_PATHS
  ply_text_property property[most_text_properties];
  ply_text_room room;
  if (text_parts_fit(b, s, property, &room) && read_ply_text_parts(room)) {
    b->vertices_read = b->num_vert;
    b->faces_read = room.num_faces;
    return READ_OK;
  }
  if (b->binary_parts > 1) {
    ply_binary_property binary_property[most_properties];
    ply_binary_room binary_room;
    binary_parts_room(b, s, binary_property, &binary_room);
    if (read_ply_binary_parts(binary_room)) {
      b->vertices_read = b->num_vert;
      b->faces_read = binary_room.num_faces;
      return READ_OK;
    }
  }
#endif
  return read_body(b, s);
}

namespace {

struct ply_job {
  reading_log *r;
  long long size;
  ply_header h;
  ply_reading b;
  double *box;
};

}  // namespace

// The whole file in one pass: the header, its counts checked against the
// bytes after it, the records allocated, the body.
static read_status read_whole(byte_stream *s, void *state) {
  auto *job = static_cast<ply_job *>(state);
  reading_log *r = job->r;
  ply_header &h = job->h;
  read_status status = read_header(s, r, &h);
  if (status != READ_OK) {
    return status;
  }
  if (h.vertex >= 0 && !has_roles(h, h.vertex, ROLE_X, ROLE_Y, ROLE_Z)) {
    fail(r, "the vertex element has no x, y and z; not read");
    return READ_MALFORMED;
  }
  if (!counts_fit(h, (unsigned long long)(job->size - h.body), r)) {
    return READ_MALFORMED;
  }
  unsigned long long vertices = h.vertex >= 0 ? h.element[h.vertex].count : 0;
  bool corners = false;
  if (h.face >= 0) {
    const ply_element &e = h.element[h.face];
    for (int i = e.first; i < e.first + e.properties; i++) {
      corners |= h.property[i].role == ROLE_CORNERS;
    }
  }
  unsigned long long faces = corners ? h.element[h.face].count : 0;
  if (vertices > INT_MAX || faces > INT_MAX) {
    fail(r, "more than %d vertices or faces; too large to read", INT_MAX);
    return READ_TOO_LARGE;
  }
  h.normals = has_roles(h, h.vertex, ROLE_NX, ROLE_NY, ROLE_NZ);
  h.colours = has_roles(h, h.vertex, ROLE_RED, ROLE_GREEN, ROLE_BLUE);
  if (!records_fit(r, (long long)vertices, (long long)vertices,
                   (long long)faces, 6 * (long long)faces)) {
    return READ_TOO_LARGE;
  }
  ply_reading &b = job->b;
  b.r = r;
  b.h = &h;
  b.size = job->size;
  b.ascii = h.format == FORMAT_ASCII;
  b.big = h.format == FORMAT_BIG;
  b.num_vert = int(vertices);
  b.num_faces = int(faces);
  b.box = job->box;
  b.faces_read = 0;
  b.vertices_read = 0;
  b.stopped = false;
  b.no_memory = false;
  b.binary_parts = 0;
#if MESHLARK_FAST_PATHS
  b.binary_parts = binary_parts_for(b, s);
#endif
  // The binary parts path first touches the records' pages in its parts.
  void *(*take)(size_t, size_t) =
      b.binary_parts > 1 ? take_untouched_block : take_block;
  b.vertices = static_cast<vert_struct *>(take(vertices, sizeof(vert_struct)));
  b.nvertices = static_cast<vert_struct *>(take(vertices, sizeof(vert_struct)));
  b.faces = static_cast<face_struct *>(take(faces, sizeof(face_struct)));
  b.colours = h.colours ? static_cast<float *>(take(3 * vertices, sizeof(float)))
                        : nullptr;
  start_arena(&b.arena);
  expect_corners(&b.arena, 6 * size_t(faces));
  if (b.vertices == nullptr || b.nvertices == nullptr || b.faces == nullptr ||
      (h.colours && b.colours == nullptr)) {
    fail(r, "out of memory");
    return READ_NO_MEMORY;
  }
  read_whole_body(&b, s);
  // Vertices the body did not reach stay at the origin, which the box then
  // takes in, as it does every vertex.
  if (b.vertices_read < b.num_vert) {
    save_bounding_box(0.0, 0.0, 0.0, &b.box[0], &b.box[1], &b.box[2],
                      &b.box[3], &b.box[4], &b.box[5]);
  }
  if (b.no_memory) {
    fail(r, "out of memory");
    return READ_NO_MEMORY;
  }
  return READ_OK;
}

read_status read_ply(int fd, long long size, reading_log *r, model_records *m,
                     double box[6]) {
  ply_job job;
  job.r = r;
  job.size = size;
  job.box = box;
  read_status status = run_bytes_pass(fd, r, read_whole, &job);
  if (status != READ_OK) {
    return status;
  }
  const ply_reading &b = job.b;
  m->faces = b.faces;
  m->num_faces = b.faces_read;
  m->vertices = b.vertices;
  m->num_vert = b.num_vert;
  m->nvertices = b.nvertices;
  m->vertex_colours = b.colours;
  if (job.h.normals) {
    m->num_nvert = b.num_vert;
    m->normals = b.num_vert > 0 ? b.num_vert : 1;
  } else {
    // Normals generated as for an OBJ file without normal lines: each face
    // a strip of its own, after the whole body, since a face may come
    // before the vertices it names.
    m->num_nvert = 0;
    m->normals = 1;
    generate_normals(m->faces, m->num_faces, b.vertices, b.num_vert,
                     b.nvertices, true);
  }
  return READ_OK;
}

MESHLARK_END_NAMESPACE
