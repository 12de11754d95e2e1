// SPDX-License-Identifier: MIT
// The reader's internal entry points, for the tests, the load benchmark and
// the fuzzer: a reading that returns instead of ending the program, and a way
// to give back what readings took. The programs call readobj, or
// read_records with their own limits (the thumbnailer).
#pragma once

#include <cstddef>
#include <cstdio>

#include "model/mesh.h"

// How a reading ended.
enum read_status {
  READ_OK,
  READ_UNREADABLE,  // the file does not open or cannot be read as a file
  READ_CHANGED,     // the second pass found other line counts than the first
  READ_TOO_LARGE,   // more lines of one kind than an int counts
  READ_NO_MEMORY,   // an array or the copy in memory could not be made
  READ_DAMAGED,     // compressed data that is damaged or cut short
  READ_MALFORMED,   // a header (of a PLY file) that cannot be read
};

// Room for the reason of a failed reading, with its end.
constexpr size_t failure_room = 200;

// Everything one reading built. The normal array has num_nvert entries, or
// num_vert (the generated normals) when num_nvert is 0.
struct model_records {
  face_struct *faces;
  int num_faces;
  int normals;  // the normals flag, as readobj writes it through norms
  vert_struct *vertices;
  int num_vert;
  vert_struct *nvertices;
  int num_nvert;
  long long warnings;  // warnings of this reading, printed or not
  // The box of the vertices alone, xmax, xmin, ymax, ymin, zmax, zmin, with
  // no start values in it (with no vertex: -HUGE_VAL for the maxima and
  // HUGE_VAL for the minima), and whether the model has anything to draw:
  // some face with corners, and vertices. The view's words on the first
  // picture are told from these.
  double vertex_box[6];
  bool drawable;
  // Why the reading failed, as its message "meshlark: FILE: why" gives it
  // after the name; empty when it did not.
  char failure[failure_room];
  // Beside the records, for the thumbnail: the colour of each vertex, red,
  // green and blue from 0 to 1 (nullptr: the file gives none; a red below
  // 0: that vertex has none), and the
  // model's up axis by its format's custom (1: y, as OBJ and PLY; 2: z, as
  // STL).
  const float *vertex_colours;
  int up_axis;
  // Line ("l") and point ("p") elements, for the thumbnail too: each a
  // record of vertex pointers (num of them, tri_strip 0) into vertices.
  face_struct *lines;
  int num_lines;
  face_struct *points;
  int num_points;
};

MESHLARK_BEGIN_NAMESPACE

// Reads fname as readobj does and fills *model, widening the bounding box in
// place. Warnings and the message of a failed reading go to messages
// (nullptr: none); "Error in the file name" is readobj's and is not printed
// here. On a status other than READ_OK, model->failure says why, the rest of
// *model and the box hold nothing useful, and what was allocated stays
// until free_models.
read_status read_records(const char *fname, model_records *model, double *xmax,
                         double *xmin, double *ymax, double *ymin, double *zmax,
                         double *zmin, FILE *messages);

// The records of readobj's reading, once it has returned (all empty before):
// for the program's driver, which tells from the vertices' own box what the
// first picture shows.
const model_records &readobj_records();

// For tests: a function that runs between the two passes, once the file is
// closed after counting (nullptr: none), so a test can change the file.
void set_between_passes(void (*hook)(const char *fname));

// For tests: a function that runs at the end of each pass, after its last
// line and before the file is closed (nullptr: none), so a test can change
// the file while it is read.
void set_after_pass(void (*hook)(const char *fname));

// For tests: a bound on every copy in memory (of a pipe or a compressed
// file) below the one the memory limits give (0: none), so a test can run
// into it without taking the machine's memory.
void set_copy_bound(size_t bytes);

// What the address-space and data limits (RLIMIT_AS, RLIMIT_DATA) leave
// beside what the process holds now, in bytes, through space and data;
// SIZE_MAX for a limit that is not set. Where /proc cannot be read, the
// limits themselves. The room of a copy in memory is the smaller of the two.
void limit_rooms(size_t *space, size_t *data);

// A limit on the text a reading takes from a pipe or a compressed file, in
// bytes once decompressed (0, the start value: none), counted as it comes:
// past it the reading stops, READ_TOO_LARGE, with a message that says so. A
// regular file's own size is its caller's to bound.
void set_text_limit(unsigned long long bytes);

// A limit on the memory one reading's records may take, in bytes (0, the
// start value: none). It is checked after the first pass, from the counted
// lines and before anything is allocated: vertices and normals at their
// records, a face at its record and three corner pointers. A file that needs
// more is refused with READ_TOO_LARGE and a message that says so.
void set_record_limit(long long bytes);

// Whether readings keep what only a thumbnail draws (false, the start
// value: they do not): the line and point elements, within the record limit
// with the rest ("l" and "p" lines read past their first word that starts
// with no number), and the vertex colours, when the first vertex line
// gives one ("v x y z r g b"). See model_records.
void set_picture_extras(bool keep);

// Frees every array that readobj and read_records have allocated so far: all
// records they returned become invalid.
void free_models();

MESHLARK_END_NAMESPACE

// The same reading by the reference library, meshlark_model_reference: the
// plain code with every fast path off, for the tests, the fuzzer and the
// benchmark to compare the program's reader with.
namespace meshlark_reference {
read_status read_records(const char *fname, model_records *model, double *xmax,
                         double *xmin, double *ymax, double *ymin, double *zmax,
                         double *zmin, FILE *messages);
void free_models();
}  // namespace meshlark_reference
