// SPDX-License-Identifier: MIT
// Which reader reads a file, told by its content alone, never its name: the
// one place that knows the marks of each format. And what the readers of
// the formats beside OBJ share: a pass over the bytes, the records' room.
// Internal to the reader.
#pragma once

#include <cstddef>

#include "model/bytes_in/byte_stream.h"
#include "model/obj_reader/reader_tools.h"
#include "model/obj_reader/reading_log.h"
#include "normals/fast_paths.h"

MESHLARK_BEGIN_NAMESPACE

enum model_format {
  FORMAT_OBJ,         // every text that is none of the others
  FORMAT_PLY,         // "ply" on the first line
  FORMAT_STL_ASCII,   // "solid", then a "facet" or "endsolid" line
  FORMAT_STL_BINARY,  // the header and facet count of a binary STL
};

// The format of a file of size bytes whose first n bytes are head (n is
// copied_format_head, or size when that is less). A binary STL is one whose
// count of facets matches its size within its last facet (a cut last
// facet, or bytes after the last), or whose header starts with "solid" but
// is no ASCII STL (its count is then told, and the facets the size holds
// are read).
model_format format_of(const unsigned char *head, size_t n,
                       unsigned long long size);

// For a copy in memory of a pipe or a compressed file, whose size is not
// known until it ends: how many of its bytes, from the first, are kept as
// they are rather than filtered as OBJ text, judged from its first n bytes
// (copied_format_head, or fewer when it ended sooner): all of a PLY or
// ASCII STL or one so short, and of what may be a binary STL (its count
// holds a control byte, as every count below 150 million does and no text
// does) as many as its count needs, when room can hold them; else none.
unsigned long long raw_bytes_of(const unsigned char *head, size_t n,
                                unsigned long long room);

// Reads the open regular file fd, of size bytes and of a format other
// than OBJ, with that format's reader into *m, widening box (the box of the
// vertices, from its empty start) with every vertex; then what is told of
// the whole model, as for OBJ.
read_status read_other_format(model_format format, int fd, long long size,
                              reading_log *r, model_records *m,
                              double box[6]);

// One pass of a reader of another format over the open regular file fd,
// from its first byte: pass(bytes, state) reads, and tells its own failures.
// A read that fails, or a file that shrinks under its mapping, is told here.
read_status run_bytes_pass(int fd, reading_log *r,
                           read_status (*pass)(byte_stream *bytes,
                                               void *state),
                           void *state);

// Between the two passes of a reader of another format over the open file
// fd, found of size bytes by the first: the test's hook runs
// (set_between_passes), and a file of another size is told as changed.
read_status between_two_passes(reading_log *r, int fd, long long size);

// "the file changed between its two readings (how); not read", the
// reading's failure.
void tell_changed(reading_log *r, const char *how);

// Whether the records of a model of vertices positions, normals entries,
// faces and corners corner pointers fit the record limit (set_record_limit):
// told when not.
bool records_fit(reading_log *r, long long vertices, long long normals,
                 long long faces, long long corners);

// The unit normal of the triangle a, b, c, into *n: zero when it has no area.
void facet_normal(const vert_struct *a, const vert_struct *b,
                  const vert_struct *c, vert_struct *n);

// Whether v is a usable normal: of a finite length that is not zero.
bool usable_normal(const vert_struct &v);

// What is told of the whole model after its reading, from its records and
// m->vertex_box: whether anything is drawn, faces without area; sets
// m->drawable.
void describe_model(reading_log *r, model_records *m);

MESHLARK_END_NAMESPACE
