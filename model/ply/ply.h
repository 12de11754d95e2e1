// SPDX-License-Identifier: MIT
// PLY models, ASCII and binary of either byte order: the vertex element's
// positions, normals and colours, the face element's corner lists, every
// other element and property read past. Internal to the reader.
#pragma once

#include "model/bytes_in/byte_stream.h"
#include "model/obj_reader/reader_tools.h"
#include "model/records/blocks.h"
#include "model/obj_reader/reading_log.h"
#include "normals/fast_paths.h"

MESHLARK_BEGIN_NAMESPACE

// Reads the PLY in the open regular file fd, of size bytes, into *m and
// widens box (xmax, xmin, ymax, ymin, zmax, zmin) with every vertex. Each
// face is a polygon in the pair layout: with the file's normals when the
// vertex element has nx, ny and nz, else with normals generated from the
// faces as for an OBJ file without normal lines. A header whose counts need
// more bytes than the file holds is refused before anything is allocated;
// a face with a vertex number out of range is left empty, told; a body cut
// short, or ASCII values that are not numbers, are told once, and what
// comes after is left out.
read_status read_ply(int fd, long long size, reading_log *r, model_records *m,
                     double box[6]);

// Where the fast path (ply_fast.cpp) puts the vertices of a binary vertex
// element of stride bytes each whose x, y and z are floats at offset, with
// no normals or colours: box as read_ply's.
struct ply_point_room {
  vert_struct *vertices;
  double *box;
  long long stride;
  long long offset[3];
  bool big;  // the body's byte order
};

// The fast path: reads the vertices from vertex first on, at most count of
// them, from *at, where the bytes up to end are at hand, as the plain
// reading reads a vertex whose coordinates are finite. Stops before the
// first that is not so, which the plain reading then reads; gives how many
// it read, *at past them.
long long read_ply_points_fast(const char **at, const char *end,
                               long long first, long long count,
                               const ply_point_room &room);

// Where the fast path (ply_fast.cpp) puts the faces of a binary face
// element whose one property is the corner list, of a one-byte count and
// four-byte vertex numbers.
struct ply_face_room {
  face_struct *faces;
  vert_struct *vertices;
  vert_struct *nvertices;
  int num_vert;
  corner_arena *arena;
  bool big;           // the body's byte order
  bool count_signed;  // int8 counts, else uint8
  bool index_signed;  // int32 vertex numbers, else uint32
};

// The fast path: reads the faces from face first on, at most count of them,
// from *at, where the bytes up to end are at hand and within the file, as
// the plain reading reads a face of at least one corner, all its bytes
// there and every vertex number in range. Stops before the first face that
// is not so, which the plain reading then reads, or whose corners cannot be
// carved (*no_memory is then set); gives how many it read, *at past them.
long long read_ply_faces_fast(const char **at, const char *end,
                              long long first, long long count,
                              const ply_face_room &room, bool *no_memory);

// The same for an ASCII face element whose one property is the corner
// list, with room's byte order and types unused: takes the faces whose
// count and vertex numbers are words of 1 to 18 digits, each with white
// space after it before end, of 1 to 64 corners. Adds the line feeds it
// passes to *line and leaves in *last the last word it read.
long long read_ply_text_faces_fast(const char **at, const char *end,
                                   long long first, long long count,
                                   const ply_face_room &room, long long *line,
                                   word *last, bool *no_memory);

// A signed whole number of at most 18 digits in [begin, end), all of it,
// as an ASCII body's whole-number values are read; false when it is not.
bool whole_word(const char *begin, const char *end, long long *value);

// A colour component of value number, of a type whose largest component is
// scale, as 0 to 1.
float colour_value(double number, double scale);

// Where a vertex property's value goes in the parts path (ply_parts.cpp):
// a slot of the position (0 to 2), of the normal (3 to 5), of the colour
// (6 to 8), or none (9), read as a whole number or as a number.
struct ply_text_property {
  int slot;
  bool whole;
};

// What the parts path reads: an ASCII body [body, end), readable in whole
// words up to limit, of num_vert vertices of the properties given and then
// num_faces faces of one corner list each, and where it all goes: the
// normals when normals, the colours (over colour_scale) when colours is not
// nullptr, the box as read_ply's.
struct ply_text_room {
  const char *body;
  const char *end;
  const char *limit;
  const ply_text_property *property;
  int properties;
  int num_vert;
  int num_faces;
  vert_struct *vertices;
  vert_struct *nvertices;
  float *colours;
  double colour_scale[3];
  bool normals;
  face_struct *faces;
  corner_arena *arena;
  double *box;
};

// The parts path: reads the body in parts on threads at once (parts_for),
// when its first lines hold one vertex or one face each, in order, of
// values the plain reading would read without a word: faces of 1 or more
// corners, their count and vertex numbers digits alone and in range,
// coordinates finite. What follows the last item's line is read past, as
// the plain reading reads past it. Anything else, or the file shrinking
// under its mapping, leaves the whole body to the plain reading, the
// records as they were taken (false). Run within the file's pass.
bool read_ply_text_parts(const ply_text_room &room);

// Where a binary vertex property's value goes in the binary parts path
// (ply_binary_parts.cpp): its offset into the vertex and its type (of
// bytes bytes; a float, else a whole number, signed or not), and the slot
// as ply_text_property's.
struct ply_binary_property {
  int offset;
  int bytes;
  bool is_float;
  bool is_signed;
  int slot;
};

// What the binary parts path reads: a body at body, of num_vert vertices
// of stride bytes of the properties given, then, when num_faces is not 0,
// num_faces faces of one corner list each (a one-byte count, four-byte
// vertex numbers of the types and byte order given), all of it within the
// mapped file, which ends at end; where it all goes as ply_text_room's.
// parts is how many parts to cut it into (2 or more).
struct ply_binary_room {
  const char *body;
  const char *end;
  const ply_binary_property *property;
  int properties;
  long long stride;
  int num_vert;
  int num_faces;
  bool big;
  bool count_signed;
  bool index_signed;
  vert_struct *vertices;
  vert_struct *nvertices;
  float *colours;
  double colour_scale[3];
  bool normals;
  face_struct *faces;
  corner_arena *arena;
  double *box;
  int parts;
};

// For the parts paths: puts back as they were taken (zero) the records a
// path wrote before it left the body to the plain reading: num_vert
// vertices, normals when nvertices is not nullptr, colours when colours
// is not, num_faces faces, and pair_count corner pointers from pairs.
void clear_ply_records(int num_vert, vert_struct *vertices,
                       vert_struct *nvertices, float *colours, int num_faces,
                       face_struct *faces, vert_struct **pairs,
                       long long pair_count);

// The most parts the binary parts path makes.
const int most_binary_parts = 4;

// The binary parts path: reads the body in even shares of the vertices
// and of the faces on threads at once, each part writing its share of the
// records at their place, when every face has the count of the first and
// every value is one the plain reading reads without a word: coordinates
// and normals finite, vertex numbers in range. Anything else, or the file
// shrinking under its mapping, leaves the whole body to the plain reading,
// the records zero as they were taken (false). Run within the file's pass.
bool read_ply_binary_parts(const ply_binary_room &room);

MESHLARK_END_NAMESPACE
