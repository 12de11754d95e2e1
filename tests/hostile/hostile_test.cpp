// SPDX-License-Identifier: MIT
// The hostile corpus through the real reader: one row per kind of bad input
// with the outcome a sound reader gives (exit status, faces and their num,
// normals flag, the lines warned about on standard error). Each input runs in
// its own process (meshlark_dump), so a crash, a hang or a failed check of
// the records shows as that row's failure.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child.h"

#ifndef MESHLARK_DUMP
#error "MESHLARK_DUMP must name the loader tool"
#endif
#ifndef HOSTILE_CORPUS
#error "HOSTILE_CORPUS must name the corpus folder"
#endif

namespace {

// Inputs that cannot be files in the corpus; the test makes them.
enum made_input {
  CORPUS_FILE,
  DIRECTORY,             // a path that opens but is no file
  MISSING,               // a path that does not exist
  MEGABYTE_LINES,        // lines of about a megabyte each
  FIFO,                  // a named pipe, written once
  FIFO_NO_WRITER,        // a named pipe that nobody writes
  PIPED,                 // the corpus file the name begins with, on a pipe as
                         // standard input, read as /dev/stdin
  PIPED_MEGABYTE_LINES,  // the megabyte lines on such a pipe
  // Read with the address space limited to 100 MB:
  HUGE_NUMBER,       // a number of 60 million digits on a vertex line
  HUGE_FACE,         // a face line of 31 million corners
  HUGE_PIPED_LINES,  // a comment and a vertex line of 60 MB each, on a pipe
};

struct hostile_case {
  const char *name;
  made_input input;
  int status;       // the exit status
  std::string out;  // standard output when status is not 0
  int normals;      // the normals flag when status is 0
  std::vector<std::string>
      faces;  // "KIND/NUM", or "KIND/NUM ENTRIES" to compare entries too
  std::vector<int>
      warned;  // the line of every "meshlark: FILE:LINE: " warning, in order
  int other_errors;  // lines on standard error that name no line
  std::vector<std::string>
      vertices;  // "x y z" of every vertex; empty: not compared
  std::vector<std::string>
      normals_of;  // "x y z" of every normal entry; empty: not compared
};

std::ostream &operator<<(std::ostream &out, const hostile_case &c) {
  return out << c.name;
}

const std::string error_in_name = "Error in the file name\n";

// Shorthands for the faces of the triangle 1 2 3 in a file without normal
// lines: the pair layout with the generated normals, and the vertex-only one.
const char *tri_pair = "0/6 N0 V0 N1 V1 N2 V2";
const char *tri_vertex = "0/3 V0 V1 V2";
// STL facets, each with corners and a normal of its own.
const char *stl_facet0 = "0/6 N0 V0 N0 V1 N0 V2";
const char *stl_facet1 = "0/6 N1 V3 N1 V4 N1 V5";
const char *stl_facet2 = "0/6 N2 V6 N2 V7 N2 V8";

const std::vector<hostile_case> &cases() {
  // One row per line reads better here than one field per line.
  // clang-format off
  static const std::vector<hostile_case> table = {
      // Numbers out of range become faces with no corners, each with a
      // warning; the kind stays.
      {"range_past_end.obj", CORPUS_FILE, 0, "", 1,
       {tri_pair, "0/0", "1/0", "2/0", tri_pair}, {5, 6, 7}, 0, {}, {}},
      {"range_before_start.obj", CORPUS_FILE, 0, "", 1,
       {"0/6 N2 V2 N1 V1 N0 V0", "0/0", "0/6 N2 V2 N0 V0 N1 V1", "0/0", tri_pair},
       {5, 7}, 0, {}, {}},
      // Without vertex lines every face is emptied: told once, with the
      // count, and then that there is nothing to draw.
      {"range_empty_list.obj", CORPUS_FILE, 0, "", 1, {"0/0", "0/0", "0/0", "1/0"},
       {2}, 1, {}, {}},
      {"range_int_overflow.obj", CORPUS_FILE, 0, "", 1,
       {tri_pair, "0/0", "0/0", "0/0", "0/0", "0/6 N2 V2 N1 V1 N0 V0"}, {5, 6, 7, 8}, 0, {}, {}},
      {"range_normals.obj", CORPUS_FILE, 0, "", 2,
       {"0/6 N0 V0 N1 V1 N0 V2", "0/0", "0/0", "0/6 N1 V0 N1 V1 N1 V2", "0/0",
        "0/6 N0 V0 N0 V1 N0 V2"},
       {7, 8, 10}, 0, {}, {}},
      {"range_texture.obj", CORPUS_FILE, 0, "", 0, {tri_vertex, tri_vertex}, {}, 0, {}, {}},
      // Ten warnings one by one, then one line with the count of the rest.
      {"range_many.obj", CORPUS_FILE, 0, "", 1,
       {"0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0",
        "0/0", "0/0", tri_pair},
       {4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, 1, {}, {}},

      // A corner without digits is stepped over; one with digits and
      // another shape, or of another shape than the first, empties the face.
      {"malformed_corners.obj", CORPUS_FILE, 0, "", 1,
       {"0/8 N0 V0 N1 V1 N2 V2 N3 V3", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0",
        tri_pair, "0/0", "0/0", tri_pair},
       {6, 7, 8, 9, 10, 11, 12, 14, 15}, 0, {}, {}},
      {"one_corner.obj", CORPUS_FILE, 0, "", 1,
       {"0/2 N0 V0", "1/2 N0 V0", "2/2 N0 V0", "0/2 N0 V0"}, {}, 1, {}, {}},

      // Normal numbers in a file without normal lines are read past, with a
      // warning.
      {"normals_missing_vn.obj", CORPUS_FILE, 0, "", 1, {tri_pair}, {4}, 0, {},
       {"0 0 1", "0 0 1", "0 0 1"}},
      {"normals_missing_vtn.obj", CORPUS_FILE, 0, "", 0, {tri_vertex}, {4}, 0, {}, {}},
      // On every face: one warning, at the first, with the count.
      {"normals_missing_many.obj", CORPUS_FILE, 0, "", 1,
       {tri_pair, tri_pair, tri_pair, tri_pair, tri_pair, tri_pair, tri_pair, tri_pair,
        tri_pair, tri_pair, tri_pair, tri_pair},
       {4}, 0, {}, {}},

      // Missing coordinates are 0; what is no finite number is 0 with a
      // warning.
      {"short_lines.obj", CORPUS_FILE, 0, "", 2, {"0/6 N0 V0 N1 V1 N0 V2"}, {}, 0,
       {"1 2 0", "3 0 0", "0 0 0"}, {"0 1 0", "0 0 0"}},
      {"nonfinite.obj", CORPUS_FILE, 0, "", 1, {"0/8 N0 V0 N0 V1 N0 V2 N0 V3"},
       {1, 2, 3, 4, 5}, 0, {"0 1 2", "1 0 2", "0 0 0", "0 0 0"}, {"0 0 0"}},

      // Finite however large or small; the normals are only checked to be
      // finite and of unit length or zero. Too large to draw: told.
      {"extreme_coordinates.obj", CORPUS_FILE, 0, "", 1,
       {tri_pair, "0/6 N2 V2 N3 V3 N4 V4", "1/8 N0 V0 N5 V5 N2 V2 N1 V1"}, {}, 1,
       {"1e+200 0 0", "0 1e+200 0", "0 0 0", "1e-200 0 0", "0 1e-200 0",
        "1.79769313e+308 -1.79769313e+308 4.94065646e-324"},
       {}},

      // Long lines are read whole: comments stay comments, faces keep every
      // corner, a vertex line's numbers may come after 700 blanks.
      {"long_lines.obj", CORPUS_FILE, 0, "", 1, {"0/840", "1/660", "2/800"}, {}, 0,
       {"0 0 0", "1 0 0", "0 1 0", "7 8 9"}, {}},
      {"megabyte lines", MEGABYTE_LINES, 0, "", 1, {"0/1050000"}, {}, 0,
       {"0 0 0", "1 0 0", "0 1 0", "4 5 6"}, {}},

      // Faces may name vertices whose lines come later: the normals are
      // those of the same file with the vertex lines first.
      {"forward_refs.obj", CORPUS_FILE, 0, "", 1, {tri_pair, "0/6 N1 V1 N3 V3 N2 V2"}, {}, 0,
       {}, {"0 0 1", "0 0 1", "0 0 1", "0 0 1"}},
      // A leading continuation starts from an empty strip: vertex 0 gets
      // nothing from the origin. Vertices 1 and 2 get opposite normals from
      // the two lines and stay (0, 0, 0).
      {"leading_continuation.obj", CORPUS_FILE, 0, "", 1,
       {"2/6 N1 V1 N2 V2 N3 V3", tri_pair}, {}, 0, {},
       {"0 0 1", "0 0 0", "0 0 0", "0 0 -1"}},
      // With texture numbers on some faces only, every face takes the layout
      // that the model-wide flag gives.
      {"mixed_last_texture.obj", CORPUS_FILE, 0, "", 0, {tri_vertex, tri_vertex}, {}, 0, {}, {}},
      {"mixed_last_plain.obj", CORPUS_FILE, 0, "", 1, {tri_pair, tri_pair}, {}, 0, {},
       {"0 0 1", "0 0 1", "0 0 1"}},
      // The same when the last face line is emptied: its first corner sets
      // the flag. No face fed normal generation, so the normals stay zero.
      {"mixed_last_emptied.obj", CORPUS_FILE, 0, "", 1, {tri_pair, "0/0"}, {5}, 0, {},
       {"0 0 0", "0 0 0", "0 0 0"}},
      {"mixed_last_emptied_texture.obj", CORPUS_FILE, 0, "", 0, {tri_vertex, "0/0"}, {5}, 0, {},
       {}},

      // Bytes and encodings.
      {"nul_bytes.obj", CORPUS_FILE, 0, "", 1, {"0/0", tri_pair}, {6}, 0,
       {"0 0 0", "1 0 0", "0 1 0"}, {}},
      {"bom_utf8.obj", CORPUS_FILE, 0, "", 1, {tri_pair}, {}, 0, {"0 0 0", "1 0 0", "0 1 0"}, {}},
      // Text of 16 or 32 bits is read as 8-bit text, told at its first
      // line; so nothing is drawn.
      {"utf16le.obj", CORPUS_FILE, 0, "", 1, {}, {1}, 1, {}, {}},
      {"utf16be.obj", CORPUS_FILE, 0, "", 1, {}, {1}, 1, {}, {}},
      {"utf16le_nobom.obj", CORPUS_FILE, 0, "", 1, {}, {1, 1}, 1, {"0 0 0"}, {}},
      {"utf16be_nobom.obj", CORPUS_FILE, 0, "", 1, {}, {1}, 1, {}, {}},
      {"utf32le.obj", CORPUS_FILE, 0, "", 1, {}, {1}, 1, {}, {}},
      {"utf32be_nobom.obj", CORPUS_FILE, 0, "", 1, {}, {1}, 1, {}, {}},
      // One line, told so, and then that there is nothing to draw.
      {"cr_only.obj", CORPUS_FILE, 0, "", 1, {}, {}, 2, {"0 0 0"}, {}},
      {"cr_only_comment.obj", CORPUS_FILE, 0, "", 1, {}, {}, 2, {}, {}},
      {"crlf.obj", CORPUS_FILE, 0, "", 1, {tri_pair}, {}, 0, {"0 0 0", "1 0 0", "0 1 0"}, {}},
      {"whitespace.obj", CORPUS_FILE, 0, "", 1, {tri_pair, tri_pair, tri_pair}, {}, 0, {}, {}},
      {"no_newline_face.obj", CORPUS_FILE, 0, "", 1, {tri_pair}, {}, 0, {}, {}},
      {"no_newline_vertex.obj", CORPUS_FILE, 0, "", 1, {tri_pair}, {}, 0,
       {"0 0 0", "1 0 0", "0 1 0"}, {"0 0 1", "0 0 1", "0 0 1"}},
      {"page_end_face.obj", CORPUS_FILE, 0, "", 1, {tri_pair}, {}, 0, {}, {}},
      // Deeper than the view, and thin in x and y against its depth.
      {"page_end_vertex.obj", CORPUS_FILE, 0, "", 1, {tri_pair}, {}, 2,
       {"0 0 0", "1 0 0", "0 1 2345"}, {}},
      // Line and point elements are not drawn: told with their count.
      {"lines_points_only.obj", CORPUS_FILE, 0, "", 1, {}, {}, 1, {}, {}},
      {"lines_points_faces.obj", CORPUS_FILE, 0, "", 1, {tri_pair}, {}, 1, {}, {}},
      {"empty.obj", CORPUS_FILE, 0, "", 1, {}, {}, 1, {}, {}},
      {"random.bin", CORPUS_FILE, 0, "", 1, {}, {}, 1, {}, {}},

      // Binary STL: the facets the size holds are read, what the header
      // says otherwise told once; a normal of no use made from the corners.
      {"stl_count_huge.stl", CORPUS_FILE, 0, "", 2, {stl_facet0, stl_facet1}, {}, 1, {}, {}},
      {"stl_cut.stl", CORPUS_FILE, 0, "", 2, {stl_facet0, stl_facet1}, {}, 1, {}, {}},
      {"stl_nonfinite.stl", CORPUS_FILE, 0, "", 3, {stl_facet0, stl_facet1, stl_facet2}, {}, 1,
       {}, {"0 0 1", "0 0 1", "0 0 1"}},
      // ASCII STL: a facet that breaks the form is left empty, the first
      // told with its line and the rest counted; stray words told likewise.
      {"stl_ascii_broken.stl", CORPUS_FILE, 0, "", 6,
       {stl_facet0, "0/0", "0/0", "0/0", "0/6 N4 V6 N4 V7 N4 V8", "0/0"}, {10, 23}, 1, {}, {}},
      {"stl_ascii_stray.stl", CORPUS_FILE, 0, "", 3, {stl_facet0, stl_facet1, stl_facet2},
       {9}, 0, {}, {}},
      // Facet words in the solids' names are no facets.
      {"stl_ascii_named.stl", CORPUS_FILE, 0, "", 3, {stl_facet0, stl_facet1, stl_facet2},
       {}, 0, {}, {}},
      {"stl_ascii_tight.stl", CORPUS_FILE, 0, "", 3, {stl_facet0, stl_facet1, stl_facet2},
       {}, 0, {}, {"0 0 1", "0 0 1", "0 0 1"}},
      // PLY: a header that cannot be read, or announces more than the file
      // holds, is refused before anything is allocated.
      {"ply_count_huge.ply", CORPUS_FILE, 1, "", 0, {}, {}, 1, {}, {}},
      {"ply_bad_header.ply", CORPUS_FILE, 1, "", 0, {}, {}, 1, {}, {}},
      {"ply_no_end.ply", CORPUS_FILE, 1, "", 0, {}, {}, 1, {}, {}},
      {"ply_empty_elements.ply", CORPUS_FILE, 0, "", 1, {tri_pair}, {}, 0, {}, {}},
      // Faces before their vertices, numbers out of range: emptied, told.
      {"ply_faces_first.ply", CORPUS_FILE, 0, "", 1, {tri_pair, "0/0", "0/0"}, {11, 12}, 0,
       {"0 0 0", "1 0 0", "0 1 0"}, {"0 0 1", "0 0 1", "0 0 1"}},
      // A list longer than the file, a body cut short: told, the rest left out.
      {"ply_list_huge.ply", CORPUS_FILE, 0, "", 1, {tri_pair}, {}, 1, {}, {}},
      {"ply_cut.ply", CORPUS_FILE, 0, "", 1, {tri_pair}, {}, 1, {}, {}},

      // Read and drawn as ever, with one word on what the fit cannot show.
      {"extent_tiny.obj", CORPUS_FILE, 0, "", 1, {tri_pair}, {}, 1,
       {"1e-38 0 0", "0 -1e-38 0", "0 0 0"}, {}},
      {"extent_subnormal.obj", CORPUS_FILE, 0, "", 1, {tri_pair}, {}, 1, {}, {}},
      {"extent_huge.obj", CORPUS_FILE, 0, "", 1, {tri_pair}, {}, 1, {}, {}},

      // Files made by other programs: read as ever, each surprise told
      // once. Negative numbers count from the end of the whole file even
      // with vertex lines after the face line.
      {"relative_per_part.obj", CORPUS_FILE, 0, "", 1,
       {"0/6 N3 V3 N4 V4 N5 V5", "0/6 N3 V3 N4 V4 N5 V5", "0/6 N0 V0 N1 V1 N5 V5"}, {4}, 0,
       {}, {}},
      {"vertex_kinds.obj", CORPUS_FILE, 0, "", 1, {tri_pair}, {4}, 0,
       {"0 0 0", "1 0 0", "0 1 0", "0.5 0.5 0", "1 2 3", "3 4 0"}, {}},
      {"indented.obj", CORPUS_FILE, 0, "", 1, {tri_pair}, {4}, 0,
       {"0 0 0", "1 0 0", "0 1 0"}, {}},

      // gzip text is read decompressed; damaged or cut, it is refused with
      // one message and status 1.
      {"gzip_whole.obj", CORPUS_FILE, 0, "", 1, {tri_pair}, {}, 0,
       {"0 0 0", "1 0 0", "0 1 0"}, {}},
      {"gzip_cut.obj", CORPUS_FILE, 1, "", 0, {}, {}, 1, {}, {}},
      {"gzip_check.obj", CORPUS_FILE, 1, "", 0, {}, {}, 1, {}, {}},

      // Paths that are no readable file, and files that change between the
      // passes: a clear message and status 1.
      {"a directory", DIRECTORY, 1, error_in_name, 0, {}, {}, 1, {}, {}},
      {"a missing file", MISSING, 1, error_in_name, 0, {}, {}, 1, {}, {}},
      {"a named pipe with no writer", FIFO_NO_WRITER, 1, error_in_name, 0, {}, {}, 1, {}, {}},

      // A pipe is read once, into memory, and both passes read that: the
      // same model and the same warnings as from the file.
      {"a named pipe", FIFO, 0, "", 1, {tri_pair}, {}, 0, {"0 0 0", "1 0 0", "0 1 0"}, {}},
      {"megabyte lines through a pipe", PIPED_MEGABYTE_LINES, 0, "", 1, {"0/1050000"}, {}, 0,
       {"0 0 0", "1 0 0", "0 1 0", "4 5 6"}, {}},
      {"malformed_corners.obj through a pipe", PIPED, 0, "", 1,
       {"0/8 N0 V0 N1 V1 N2 V2 N3 V3", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0", "0/0",
        tri_pair, "0/0", "0/0", tri_pair},
       {6, 7, 8, 9, 10, 11, 12, 14, 15}, 0, {}, {}},
      {"long_lines.obj through a pipe", PIPED, 0, "", 1, {"0/840", "1/660", "2/800"}, {}, 0,
       {"0 0 0", "1 0 0", "0 1 0", "7 8 9"}, {}},
      {"indented.obj through a pipe", PIPED, 0, "", 1, {tri_pair}, {4}, 0,
       {"0 0 0", "1 0 0", "0 1 0"}, {}},
      {"nul_bytes.obj through a pipe", PIPED, 0, "", 1, {"0/0", tri_pair}, {6}, 0,
       {"0 0 0", "1 0 0", "0 1 0"}, {}},
      {"bom_utf8.obj through a pipe", PIPED, 0, "", 1, {tri_pair}, {}, 0,
       {"0 0 0", "1 0 0", "0 1 0"}, {}},
      {"utf16le.obj through a pipe", PIPED, 0, "", 1, {}, {1}, 1, {}, {}},
      {"cr_only.obj through a pipe", PIPED, 0, "", 1, {}, {}, 2, {"0 0 0"}, {}},
      {"cr_only_comment.obj through a pipe", PIPED, 0, "", 1, {}, {}, 2, {}, {}},
      {"lines_points_faces.obj through a pipe", PIPED, 0, "", 1, {tri_pair}, {}, 1, {}, {}},
      {"no_newline_vertex.obj through a pipe", PIPED, 0, "", 1, {tri_pair}, {}, 0,
       {"0 0 0", "1 0 0", "0 1 0"}, {"0 0 1", "0 0 1", "0 0 1"}},
      {"empty.obj through a pipe", PIPED, 0, "", 1, {}, {}, 1, {}, {}},
      {"gzip_whole.obj through a pipe", PIPED, 0, "", 1, {tri_pair}, {}, 0,
       {"0 0 0", "1 0 0", "0 1 0"}, {}},
      {"gzip_cut.obj through a pipe", PIPED, 1, "", 0, {}, {}, 1, {}, {}},
      {"stl_count_huge.stl through a pipe", PIPED, 0, "", 2, {stl_facet0, stl_facet1}, {}, 1,
       {}, {}},
      {"stl_cut.stl through a pipe", PIPED, 0, "", 2, {stl_facet0, stl_facet1}, {}, 1, {}, {}},
      {"ply_list_huge.ply through a pipe", PIPED, 0, "", 1, {tri_pair}, {}, 1, {}, {}},
      {"ply_count_huge.ply through a pipe", PIPED, 1, "", 0, {}, {}, 1, {}, {}},

      // Every allocation succeeds or ends the reading with "out of memory"
      // and status 1. A number of 60 million digits needs none: it is far
      // past the largest double, read as 0 with a warning. A comment on a
      // pipe is not held, a vertex line is.
      {"a number of 60 million digits", HUGE_NUMBER, 0, "", 1, {tri_pair}, {1}, 0,
       {"0 2 3", "1 0 0", "0 1 0"}, {}},
      {"a face of 31 million corners", HUGE_FACE, 1, "", 0, {}, {}, 1, {}, {}},
      {"60 MB lines through a pipe", HUGE_PIPED_LINES, 0, "", 1, {tri_pair}, {}, 0,
       {"0 0 0", "1 0 0", "0 1 0", "7 8 9"}, {}},
  };
  // clang-format on
  return table;
}

// What meshlark_dump printed, taken apart.
struct dump {
  int faces = -1, normals = -1;
  std::vector<std::string> face_lines, vertices, normal_entries;
};

dump parse_dump(const std::string &out) {
  dump d;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    std::string rest;
    std::getline(words, rest);
    if (!rest.empty() && rest[0] == ' ')
      rest.erase(0, 1);
    if (word == "faces") {
      std::sscanf(line.c_str(), "faces %d normals %d", &d.faces, &d.normals);
    } else if (word == "face") {
      d.face_lines.push_back(rest);
    } else if (word == "vertex" || word == "normal") {
      // "INDEX x y z": the index is dropped.
      std::string values = rest.substr(rest.find(' ') + 1);
      (word == "vertex" ? d.vertices : d.normal_entries).push_back(values);
    }
  }
  return d;
}

// Serves one named pipe to its readers: contents[i] to the i-th opening.
// Gives up on an opening that does not come within a few seconds.
void serve_fifo(const std::string &path, std::vector<std::string> contents) {
  for (const std::string &content : contents) {
    double deadline = monotonic_seconds() + 5;
    int fd = -1;
    while ((fd = open(path.c_str(), O_WRONLY | O_NONBLOCK)) < 0) {
      if (errno != ENXIO || monotonic_seconds() > deadline)
        return;
      usleep(1000);
    }
    fcntl(fd, F_SETFL, 0);
    size_t done = 0;
    while (done < content.size()) {
      ssize_t wrote = write(fd, content.data() + done, content.size() - done);
      if (wrote <= 0)
        break;
      done += static_cast<size_t>(wrote);
    }
    close(fd);
    // The reader must have seen the end of this opening and closed it before
    // the next writer comes, or both contents would reach one opening.
    usleep(200000);
  }
}

class HostileTest : public ::testing::TestWithParam<hostile_case> {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/meshlark-hostile-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string write_file(const std::string &name, const std::string &content) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  std::string dir_;
};

const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

// A comment, a face and a vertex line of about a megabyte each.
std::string megabyte_lines() {
  std::string comment = "#";
  while (comment.size() < (1u << 20))
    comment += " v 1 2 3 f 1 2 3 q 1";
  std::string face = "f";
  for (int i = 0; i < 175000; ++i)
    face += " 1 2 3";
  return triangle + comment + "\n" + face + "\nv" + std::string(1 << 20, ' ') +
         "4 5 6\n";
}

// A shell line run with "$1" the given file and the loader's words after
// it, for the line to run as "$@".
std::vector<std::string> through_shell(const std::string &line,
                                       const std::string &file) {
  std::vector<std::string> command = {"/bin/sh", "-c", "f=$1; shift; " + line,
                                      "sh", file};
  for (const std::string &word : program_command(MESHLARK_DUMP))
    command.push_back(word);
  return command;
}

TEST_P(HostileTest, GivesTheSoundOutcome) {
  const hostile_case &c = GetParam();
  std::string path;
  std::vector<std::string> command;  // empty: the loader on path
  std::thread server;
  switch (c.input) {
  case CORPUS_FILE: path = std::string(HOSTILE_CORPUS) + "/" + c.name; break;
  case DIRECTORY:
    path = dir_ + "/a-folder.obj";
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    break;
  case MISSING: path = dir_ + "/no-such-file.obj"; break;
  case MEGABYTE_LINES:
    path = write_file("megabyte.obj", megabyte_lines());
    break;
  case HUGE_NUMBER:
    path =
        write_file("number.obj", "v 1" + std::string(60000000, '0') + " 2 3\n" +
                                     "v 1 0 0\nv 0 1 0\nf 1 2 3\n");
    break;
  case HUGE_FACE: {
    std::string face = "f";
    for (int i = 0; i < 31000000; ++i)
      face += " 1";
    path = write_file("face.obj", triangle + face + "\n");
    break;
  }
  case HUGE_PIPED_LINES: {
    std::string text = triangle + "f 1 2 3\n#" + std::string(60000000, 'x') +
                       "\nv" + std::string(60000000, ' ') + "7 8 9";
    std::string file = write_file("lines.obj", text);
    path = "/dev/stdin";
    command = through_shell("cat \"$f\" | exec \"$@\" /dev/stdin", file);
    break;
  }
  case FIFO: {
    path = dir_ + "/pipe.obj";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    server = std::thread(serve_fifo, path,
                         std::vector<std::string>{triangle + "f 1 2 3\n"});
    break;
  }
  case FIFO_NO_WRITER:
    path = dir_ + "/pipe.obj";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    break;
  case PIPED:
  case PIPED_MEGABYTE_LINES: {
    std::string name = c.name;
    std::string file =
        c.input == PIPED
            ? std::string(HOSTILE_CORPUS) + "/" + name.substr(0, name.find(' '))
            : write_file("megabyte.obj", megabyte_lines());
    path = "/dev/stdin";
    command = through_shell("cat \"$f\" | exec \"$@\" /dev/stdin", file);
    break;
  }
  }

  if (c.input == HUGE_NUMBER || c.input == HUGE_FACE ||
      c.input == HUGE_PIPED_LINES) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory needs more address space "
                    "than the limit";
#endif
    if (program_command(MESHLARK_DUMP).size() > 1)
      GTEST_SKIP() << "under an emulator the limit would bind the emulator "
                      "itself, not the reader";
    if (command.empty())
      command = through_shell("exec \"$@\" \"$f\"", path);
    command[2] = "ulimit -v 100000; " + command[2];
  }

  // A pipe whose reader went away must not end this test by SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  if (command.empty()) {
    command = program_command(MESHLARK_DUMP);
    command.push_back(path);
  }
  child_result r = run_child(command, 60);
  if (server.joinable())
    server.join();
  ASSERT_FALSE(r.timed_out) << "the reader hung";
  ASSERT_TRUE(r.exited) << "ended by signal " << r.signal << "\n" << r.err;
  ASSERT_NE(r.status, 3) << "the records break a promise:\n" << r.err;
  EXPECT_EQ(r.status, c.status) << r.err;

  // Standard error: warnings name the file and the line, anything else
  // still starts with the program's name.
  std::vector<int> warned;
  int other = 0;
  std::istringstream err(r.err);
  std::string line;
  std::string prefix = "meshlark: " + path + ":";
  while (std::getline(err, line)) {
    EXPECT_EQ(line.rfind("meshlark: ", 0), 0u) << line;
    int number = 0;
    char colon = 0;
    if (line.rfind(prefix, 0) == 0 &&
        std::sscanf(line.c_str() + prefix.size(), "%d%c", &number, &colon) ==
            2 &&
        colon == ':') {
      warned.push_back(number);
    } else {
      ++other;
    }
  }
  EXPECT_EQ(warned, c.warned) << r.err;
  EXPECT_EQ(other, c.other_errors) << r.err;

  if (c.status != 0) {
    EXPECT_EQ(r.out, c.out);
    return;
  }
  dump d = parse_dump(r.out);
  EXPECT_EQ(d.normals, c.normals);
  ASSERT_EQ(d.faces, static_cast<int>(c.faces.size())) << r.out.substr(0, 2000);
  for (size_t f = 0; f < c.faces.size(); ++f) {
    const std::string &want = c.faces[f];
    const std::string &got = d.face_lines[f];
    if (want.find(' ') == std::string::npos) {
      EXPECT_EQ(got.substr(0, got.find(' ')), want) << "face " << f;
    } else {
      EXPECT_EQ(got, want) << "face " << f;
    }
  }
  if (!c.vertices.empty()) {
    EXPECT_EQ(d.vertices, c.vertices);
  }
  if (!c.normals_of.empty()) {
    EXPECT_EQ(d.normal_entries, c.normals_of);
  }
}

std::string case_name(const ::testing::TestParamInfo<hostile_case> &info) {
  std::string name;
  for (const char *p = info.param.name; *p != '\0'; ++p) {
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, HostileTest, ::testing::ValuesIn(cases()),
                         case_name);

// Every file of the corpus has its row, so a new file cannot go untested.
TEST(HostileCorpus, EveryFileHasAnOutcome) {
  std::set<std::string> listed;
  for (const hostile_case &c : cases()) {
    if (c.input == CORPUS_FILE)
      listed.insert(c.name);
  }
  child_result r = run_child({"/bin/ls", HOSTILE_CORPUS}, 10);
  std::istringstream names(r.out);
  std::string name;
  int files = 0;
  while (std::getline(names, name)) {
    ++files;
    EXPECT_EQ(listed.count(name), 1u) << name << " has no row in the table";
  }
  EXPECT_EQ(files, static_cast<int>(listed.size()));
}

}  // namespace
