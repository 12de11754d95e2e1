// SPDX-License-Identifier: MIT
// STL models, binary and ASCII: every facet a polygon of its own corners
// with its normal, the pair layout throughout. Internal to the reader.
#pragma once

#include "model/obj_reader/reader_tools.h"
#include "model/obj_reader/reading_log.h"
#include "normals/fast_paths.h"

MESHLARK_BEGIN_NAMESPACE

// A binary STL: an 80-byte header, a little-endian count of facets, then 50
// bytes a facet: its normal, its three corners (twelve little-endian
// floats) and two bytes of attributes, which are read past.
inline const long long stl_header_bytes = 84;
inline const long long stl_facet_bytes = 50;

// Reads the binary STL in the open regular file fd, of size bytes, into
// *m and widens box (xmax, xmin, ymax, ymin, zmax, zmin) with every corner.
// Facets are read as far as the size holds them; a count in the header that
// disagrees, and a cut last facet, are told once. A normal of zero or not
// finite length is made from the corners (of unit length); a coordinate that
// is not finite reads as 0, told.
read_status read_binary_stl(int fd, long long size, reading_log *r,
                            model_records *m, double box[6]);

// Reads the ASCII STL ("solid", then "facet normal ... outer loop, vertex
// lines, endloop, endfacet", "endsolid"; solids may follow one another) in
// the open regular file fd, of size bytes, in two passes (the first counts
// the facets and corners), as read_binary_stl does. A facet
// of more than three corners is a polygon; a facet whose words break the
// form is left empty, the first such told with its line, the rest counted.
read_status read_ascii_stl(int fd, long long size, reading_log *r,
                           model_records *m, double box[6]);

// What the fast paths (stl_fast.cpp, stl_binary_parts.cpp) share with the
// plain reading.

// The records of an STL model: corners of their own for every facet, one
// normal a facet, and the pair layout's two pointers a corner.
struct stl_records {
  vert_struct *vertices;
  vert_struct *nvertices;
  face_struct *faces;
  vert_struct **corners;
};

// Reads the binary facets first to end, their bytes from f on, into t as
// the plain reading does: each facet's corners widening box, its normal,
// made from the corners when of no use, and its face. False at the first
// coordinate that is not finite, which the plain reading tells.
bool take_binary_facets(const char *f, const stl_records &t, long long first,
                        long long end, double box[6]);

// The parts worth making of a binary STL of size bytes holding facets
// whole facets: 1 reads it with the plain reading.
int binary_stl_parts(long long size, long long facets);

// The fast path of read_binary_stl (stl_binary_parts.cpp): the mapped file
// of size bytes, its facets cut into parts even shares of them, each read
// on a thread of its own into the records t taken for them, its pages
// left untouched for the parts to fault in, and box widened as the plain
// reading widens it. It reads only files whose coordinates are all finite,
// and tells nothing; false, with box as it was, for the plain reading to
// read the file into the same records (it writes every field this writes).
bool read_binary_stl_fast(int fd, long long size, int parts,
                          const stl_records &t, long long facets,
                          double box[6]);

// The face of a facet whose k corners start at vertex first, its normal
// already in place; when that is of no use, it is made from the first three
// corners.
void make_stl_facet(const stl_records &t, long long facet, long long first,
                    int k);

// Hands the records of the facets and corners read to *m.
void give_stl_records(const stl_records &t, long long facets,
                      long long corners, model_records *m);

// What the first pass of an ASCII STL counts, for the records' room: at
// least as many facets and corners as the second can meet.
struct stl_counts {
  long long facets = 0;
  long long corners = 0;
};

// Adds to *n every "facet" that starts in [from, to) with no "end" right
// before it, and every "vertex", wherever they stand (in a solid's name
// too). The text [begin, end) around them may be looked at.
void count_stl_words(const char *from, const char *to, const char *begin,
                     const char *end, stl_counts *n);

// The same, quicker where the vector code is built (stl_fast.cpp).
void count_stl_words_fast(const char *from, const char *to, const char *begin,
                          const char *end, stl_counts *n);

// Zeroed records for the counted facets and corners, within an int's count
// and the record limit; told when they cannot be had.
read_status take_counted_records(reading_log *r, const stl_counts &n,
                                 stl_records *t);

// Records the fast path took and then left to the plain reading, zeroed
// again, with the counts they were taken for (within the limits).
struct stl_left_records {
  bool held;
  stl_counts counted;
  stl_records t;
};

// The fast path of read_ascii_stl: on a mapped file, the facets read in
// parts on threads of their own. It reads only files the plain reading
// reads without a word (every facet of three corners, numbers that are
// finite), and gives exactly what that gives; true with the reading's
// status in *status, or false, with nothing told and nothing changed in *m
// and box, for the plain reading to read the file (with the records in
// *left when it had taken them).
bool read_ascii_stl_fast(int fd, long long size, reading_log *r,
                         model_records *m, double box[6], read_status *status,
                         stl_left_records *left);

MESHLARK_END_NAMESPACE
