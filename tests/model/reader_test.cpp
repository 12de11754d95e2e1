// SPDX-License-Identifier: MIT
// The reader on small files: line kinds, the fixed start column, the two
// passes, the bounding box, the normals flag, generated normals and every
// kind of bad input it mends.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "model/obj_reader/reader_tools.h"
#include "model_file.h"

namespace {

class Reader : public testing::Test {
protected:
  void TearDown() override {
    set_between_passes(nullptr);
    set_after_pass(nullptr);
    set_record_limit(0);
    free_models();
  }
};

void expect_vertex(const vert_struct &v, double x, double y, double z,
                   const std::string &what) {
  EXPECT_EQ(v.x, x) << what;
  EXPECT_EQ(v.y, y) << what;
  EXPECT_EQ(v.z, z) << what;
}

// The normals of the faces' corners in file order, pair layout.
std::vector<vert_struct> corner_normals(const model_records &m) {
  std::vector<vert_struct> out;
  for (int i = 0; i < m.num_faces; i++) {
    for (int c = 0; c + 1 < m.faces[i].num; c += 2) {
      out.push_back(*m.faces[i].index[c]);
    }
  }
  return out;
}

TEST_F(Reader, EmptyFileGivesAnEmptyModel) {
  temp_file file("");
  loaded l = load_path(file.path);
  ASSERT_EQ(l.status, READ_OK);
  EXPECT_NE(l.m.faces, nullptr);
  EXPECT_EQ(l.m.num_faces, 0);
  EXPECT_EQ(l.m.num_vert, 0);
  EXPECT_EQ(l.m.normals, 1);
  EXPECT_EQ(l.xmax, -100000.0);
  EXPECT_EQ(l.xmin, 100000.0);
  EXPECT_EQ(l.zmin, 100000.0);
  EXPECT_EQ(l.messages, "meshlark: " + file.path +
                            ": nothing to draw: the file is empty\n");
}

// Three vertices, their generated normals and one face: six vertex
// records, the face's record and its corner pointers. After counting, a
// face is taken to have three; as the faces are read, the corners they
// really have count, two pointers a corner in the pair layout.
TEST_F(Reader, RecordLimitRefusesAfterCountingAndAsTheCornersCome) {
  const long long pointer = sizeof(vert_struct *);
  const long long records = 6 * sizeof(vert_struct) + sizeof(face_struct);
  const long long counted = records + 3 * sizeof(vert_struct *);
  const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  const std::string square = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 4 3\n";
  const long long square_records = 8 * sizeof(vert_struct) + sizeof(face_struct);
  const char *counted_message =
      ": its 3 vertices and 1 faces need more than 0 MB; too large to read\n";
  const char *corners_message = ": the corners of its 1 faces need more than 0 "
                                "MB with the rest; too large to read\n";
  const struct {
    const std::string &text;
    long long limit;
    read_status status;
    const char *message;
  } cases[] = {
      {triangle, 0, READ_OK, nullptr},
      {triangle, records + 6 * pointer, READ_OK, nullptr},
      {triangle, counted - 1, READ_TOO_LARGE, counted_message},
      {triangle, records + 6 * pointer - 1, READ_TOO_LARGE, corners_message},
      {square, square_records + 8 * pointer, READ_OK, nullptr},
      {square, square_records + 8 * pointer - 1, READ_TOO_LARGE, corners_message},
  };
  for (const auto &c : cases) {
    set_record_limit(c.limit);
    loaded l = load_text(c.text);
    EXPECT_EQ(l.status, c.status) << c.limit;
    if (c.message != nullptr)
      EXPECT_NE(l.messages.find(c.message), std::string::npos) << l.messages;
    else
      EXPECT_EQ(l.m.num_faces, 1) << c.limit;
  }
}

TEST_F(Reader, VerticesWithoutFacesKeepZeroNormals) {
  loaded l = load_text("v 1 2 3\nv 4 5 6\n");
  ASSERT_EQ(l.status, READ_OK);
  EXPECT_EQ(l.m.num_faces, 0);
  EXPECT_EQ(l.m.normals, 1);
  ASSERT_EQ(l.m.num_vert, 2);
  expect_vertex(l.m.nvertices[0], 0, 0, 0, "not reached by a face");
  expect_vertex(l.m.nvertices[1], 0, 0, 0, "not reached by a face");
}

// One line and the vertex or normal it gives.
struct coordinate_case {
  const char *line;
  bool normal;  // a normal line, else a vertex line
  double x, y, z;
  int warnings;
};

void PrintTo(const coordinate_case &c, std::ostream *os) {
  *os << shown(c.line);
}

class Coordinates : public Reader,
                    public testing::WithParamInterface<coordinate_case> {};

TEST_P(Coordinates, AreReadFromTheFixedColumn) {
  const coordinate_case &c = GetParam();
  loaded l = load_text(std::string(c.line) + "\n");
  ASSERT_EQ(l.status, READ_OK);
  ASSERT_EQ(c.normal ? l.m.num_nvert : l.m.num_vert, 1) << c.line;
  EXPECT_EQ(c.normal ? l.m.num_vert : l.m.num_nvert, 0) << c.line;
  const vert_struct &v = c.normal ? l.m.nvertices[0] : l.m.vertices[0];
  expect_vertex(v, c.x, c.y, c.z, c.line);
  EXPECT_EQ(l.m.warnings, c.warnings) << l.messages;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Coordinates,
    testing::Values(
        coordinate_case{"v 1 2 3", false, 1, 2, 3, 0},
        coordinate_case{"vn 0 0 1", true, 0, 0, 1, 0},
        // Any second letter but "n" and "t" makes a vertex line, with a
        // warning.
        coordinate_case{"vx 1 2 3", false, 1, 2, 3, 1},
        coordinate_case{"v\t1\t2\t3\r", false, 1, 2, 3, 0},
        // The numbers start past the kind letters and one more character.
        coordinate_case{"v12 3 4", false, 2, 3, 4, 1},
        coordinate_case{"vn1 2 3", true, 2, 3, 0, 0},
        coordinate_case{"v  -1  -2  -3", false, -1, -2, -3, 0},
        // As "%lf" reads them.
        coordinate_case{"v +1.5e1 -2E-1 .5 junk", false, 15, -0.2, 0.5, 0},
        coordinate_case{"v 1 2 3 4 5", false, 1, 2, 3, 0},
        coordinate_case{"v 1-2-3", false, 1, -2, -3, 0},
        coordinate_case{"v 0x1p3 1e 2", false, 8, 1, 2, 0},
        coordinate_case{"v 1e-400 1 1", false, 0, 1, 1, 0},
        // Missing numbers are 0.
        coordinate_case{"v", false, 0, 0, 0, 0},
        coordinate_case{"v 1 2", false, 1, 2, 0, 0},
        coordinate_case{"vn 1", true, 1, 0, 0, 0},
        coordinate_case{"v 1,2,3", false, 1, 0, 0, 0},
        // Numbers that are not finite become 0, with one warning a line.
        coordinate_case{"v nan 1 2", false, 0, 1, 2, 1},
        coordinate_case{"v 1 -inf 2", false, 1, 0, 2, 1},
        coordinate_case{"vn 1e400 INF 1", true, 0, 0, 1, 1},
        coordinate_case{"\xEF\xBB\xBFv 1 2 3", false, 1, 2, 3, 0}));

// A coordinate out of range reads as the same number written short would:
// an underflow is 0 without a word, an overflow is not a finite number.
TEST_F(Reader, LongNumbersOutOfRangeReadAsShortOnes) {
  const std::string zeros(900, '0');
  struct long_case {
    std::string number;
    bool warned;
  };
  for (const long_case &c :
       {long_case{"1e-400", false}, long_case{"0." + zeros + "1", false},
        long_case{"-0." + zeros + "1", false},
        long_case{"1" + zeros + "e-1400", false},
        long_case{"0x0." + zeros + "1", false}, long_case{"1e400", true},
        long_case{"1" + zeros, true}}) {
    loaded l = load_text("v " + c.number + " 2 3\n");
    ASSERT_EQ(l.status, READ_OK);
    ASSERT_EQ(l.m.num_vert, 1);
    expect_vertex(l.m.vertices[0], 0, 2, 3, c.number.substr(0, 20).c_str());
    EXPECT_EQ(l.m.warnings, c.warned ? 1 : 0) << l.messages;
    EXPECT_EQ(l.messages.find("is not a finite number; read as 0") !=
                  std::string::npos,
              c.warned)
        << l.messages;
    free_models();
  }
}

TEST_F(Reader, NulByteEndsTheNumbers) {
  const char text[] = "v 1 2\0 3\nf 1 2\0 1\n";
  loaded l = load_text(std::string(text, sizeof text - 1));
  ASSERT_EQ(l.status, READ_OK);
  expect_vertex(l.m.vertices[0], 1, 2, 0, "NUL");
  EXPECT_EQ(l.m.faces[0].num, 0);
  EXPECT_EQ(l.m.warnings, 1);
}

TEST_F(Reader, LinesThatCountForNothing) {
  loaded l = load_text(
      " v 1 2 3\nV 1 2 3\nvt 0.5 0.5\n# v 1 2 3\n\nx f 1\n"
      "g f\n o t\n");
  ASSERT_EQ(l.status, READ_OK);
  EXPECT_EQ(l.m.num_vert, 0);
  EXPECT_EQ(l.m.num_nvert, 0);
  EXPECT_EQ(l.m.num_faces, 0);
  EXPECT_EQ(l.xmax, -100000.0);
}

TEST_F(Reader, LineEndsDoNotMatter) {
  const std::string lf =
      "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 1\nf 1 2 3\n"
      "t 2 3 4 1\nq 2";
  std::string crlf;
  for (char c : lf) {
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  loaded a = load_text(lf);
  loaded b = load_text(lf + "\n");
  loaded c = load_text(crlf + "\r\n");
  for (const loaded *l : {&a, &b, &c}) {
    ASSERT_EQ(l->status, READ_OK);
    EXPECT_EQ(l->m.num_vert, 4);
    ASSERT_EQ(l->m.num_faces, 3);
    EXPECT_EQ(l->m.faces[2].tri_strip, 2);
    EXPECT_EQ(l->m.faces[2].num, 2);
    EXPECT_EQ(l->m.warnings, 0);
    for (int i = 0; i < 4; i++) {
      const vert_struct &n = a.m.nvertices[i];
      expect_vertex(l->m.nvertices[i], n.x, n.y, n.z, "normal");
    }
  }
}

// Lines longer than any buffer: a long comment is one line however many
// "v" and "f" it holds, and a long face keeps every corner, also across
// the reader's blocks.
TEST_F(Reader, LongLinesAreWhole) {
  std::string comment = "#";
  while (comment.size() < 700) {
    comment += comment.size() % 253 == 0 ? "v 1 2 3 f 1 2 3 " : "x";
  }
  std::string face = "f";
  for (int i = 0; i < 400; i++) {
    face += " " + std::to_string(i % 3 + 1);
  }
  std::string huge = "t";
  for (int i = 0; i < 200000; i++) {
    huge += " " + std::to_string(i % 3 + 1) + "      ";
  }
  std::string text = comment + "\nv 0 0 0\nv 1 0 0\nv 0 1 0\n" + face + "\n" +
                     std::string(300000, '#') + "\n" + huge + "\n" + comment;
  loaded l = load_text(text);
  ASSERT_EQ(l.status, READ_OK);
  EXPECT_EQ(l.m.num_vert, 3);
  ASSERT_EQ(l.m.num_faces, 2);
  EXPECT_EQ(l.m.faces[0].num, 800);
  EXPECT_EQ(l.m.faces[1].num, 400000);
  EXPECT_EQ(l.m.faces[1].index[399999], &l.m.vertices[1]);
}

TEST_F(Reader, StartValuesTakePartInTheBox) {
  loaded l = load_text("v 200000 -200000 1\nv 300000 -300000 -2\n");
  ASSERT_EQ(l.status, READ_OK);
  EXPECT_EQ(l.xmax, 300000.0);
  EXPECT_EQ(l.xmin, 100000.0);
  EXPECT_EQ(l.ymax, -100000.0);
  EXPECT_EQ(l.ymin, -300000.0);
  EXPECT_EQ(l.zmax, 1.0);
  EXPECT_EQ(l.zmin, -2.0);
  // Normal lines never widen it.
  loaded n = load_text("vn 5 5 5\n");
  EXPECT_EQ(n.xmax, -100000.0);
}

TEST_F(Reader, NormalsFlag) {
  const std::string v = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  loaded with = load_text(v + "vn 0 0 1\nvn 0 0 1\nf 1//1 2//2 3//1\n");
  EXPECT_EQ(with.m.normals, 2);
  expect_vertex(*with.m.faces[0].index[0], 0, 0, 1, "normal as read");
  loaded last_texture = load_text(v + "f 1 2 3\nf 1/1 2/1 3/1\n");
  EXPECT_EQ(last_texture.m.normals, 0);
  loaded last_vertex = load_text(v + "f 1/1 2/1 3/1\nf 1 2 3\n");
  EXPECT_EQ(last_vertex.m.normals, 1);
  // Generated normals are scaled only when the flag uses them.
  loaded unscaled = load_text(
      "v 0 0 0\nv 2 0 0\nv 0 2 0\nf 1 2 3\n"
      "f 1/1 2/2 3/3\n");
  expect_vertex(unscaled.m.nvertices[0], 0, 0, 4, "unscaled");
}

TEST_F(Reader, GeneratedNormalsOfATriangle) {
  loaded l = load_text("v 0 0 0\nv 2 0 0\nv 0 2 0\nf 1 2 3\n");
  ASSERT_EQ(l.status, READ_OK);
  for (const vert_struct &n : corner_normals(l.m)) {
    expect_vertex(n, 0, 0, 1, "unit normal");
  }
}

TEST_F(Reader, ContinuationLinesCarryTheStrip) {
  const std::string v = "v 0 1 0\nv 0 0 0.2\nv 1 1 0.1\nv 1 0 0.4\nv 2 1 0\n";
  loaded one = load_text(v + "t 1 2 3 4 5\n");
  loaded two = load_text(v + "t 1 2 3\nq 4 5\n");
  ASSERT_EQ(two.m.num_faces, 2);
  EXPECT_EQ(two.m.faces[1].tri_strip, 2);
  for (int i = 0; i < 5; i++) {
    const vert_struct &n = one.m.nvertices[i];
    expect_vertex(two.m.nvertices[i], n.x, n.y, n.z,
                  "vertex " + std::to_string(i));
  }
}

// A continuation before any strip meets the reset state: its first two
// corners are only cached and the third forms the first triangle.
TEST_F(Reader, LeadingContinuationStartsFromTheResetState) {
  loaded l = load_text("v 0 0 0\nv 2 0 0\nv 0 2 0\nq 1 2 3\n");
  ASSERT_EQ(l.status, READ_OK);
  for (int i = 0; i < 3; i++) {
    expect_vertex(l.m.nvertices[i], 0, 0, 1, "vertex " + std::to_string(i));
  }
}

// Faces that name later vertices get the normals they would get with the
// vertex lines first.
TEST_F(Reader, ForwardReferencesGiveTheSameNormals) {
  const std::string v =
      "v 0 0 0\nv 1 0 0.3\nv 0 1 0.1\nv 1 1 0.5\n"
      "v 2 0.5 0\n";
  const std::string f = "f 1 2 3\nt 2 4 3 5\nq 1\nf -1 -3 -2\n";
  loaded first = load_text(v + f);
  loaded later = load_text(f + v);
  loaded between = load_text("v 0 0 0\nv 1 0 0.3\n" + f +
                             "v 0 1 0.1\nv 1 1 0.5\nv 2 0.5 0\n");
  for (const loaded *l : {&later, &between}) {
    ASSERT_EQ(l->status, READ_OK);
    for (int i = 0; i < 5; i++) {
      const vert_struct &n = first.m.nvertices[i];
      EXPECT_NE(n.x * n.x + n.y * n.y + n.z * n.z, 0.0);
      expect_vertex(l->m.nvertices[i], n.x, n.y, n.z,
                    "vertex " + std::to_string(i));
    }
  }
}

// Without normal lines, mixed faces are all brought to the layout that the
// flag of the last face line gives.
TEST_F(Reader, MixedLayoutsFollowTheFlag) {
  const std::string v = "v 0 0 0\nv 2 0 0\nv 0 2 0\n";
  loaded to_vertices = load_text(v + "f 1 2 3\nf 3/1 2/1 1/1\n");
  ASSERT_EQ(to_vertices.m.normals, 0);
  const face_struct &f0 = to_vertices.m.faces[0];
  ASSERT_EQ(f0.num, 3);
  for (int c = 0; c < 3; c++) {
    EXPECT_EQ(f0.index[c], &to_vertices.m.vertices[c]);
  }
  EXPECT_EQ(to_vertices.m.faces[1].num, 3);

  loaded to_pairs = load_text(v + "f 3/1 2/1 1/1\nf 1 2 3\n");
  ASSERT_EQ(to_pairs.m.normals, 1);
  const face_struct &g0 = to_pairs.m.faces[0];
  ASSERT_EQ(g0.num, 6);
  for (int c = 0; c < 3; c++) {
    EXPECT_EQ(g0.index[2 * c + 1], &to_pairs.m.vertices[2 - c]);
    EXPECT_EQ(g0.index[2 * c], &to_pairs.m.nvertices[2 - c]);
  }
  expect_vertex(*g0.index[0], 0, 0, 1, "generated normal");
}

TEST_F(Reader, BadFacesAreEmptiedWithCappedWarnings) {
  std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
  for (int i = 0; i < 25; i++) {
    text += i % 2 ? "t 1 2 9\n" : "q 1.5 2 3\n";
  }
  text += "f 1 2 3\n";
  temp_file file(text);
  loaded l = load_path(file.path);
  ASSERT_EQ(l.status, READ_OK);
  ASSERT_EQ(l.m.num_faces, 27);
  for (int i = 1; i <= 25; i++) {
    EXPECT_EQ(l.m.faces[i].num, 0);
    EXPECT_EQ(l.m.faces[i].tri_strip, i % 2 ? 2 : 1);
  }
  EXPECT_EQ(l.m.faces[26].num, 6);
  EXPECT_EQ(l.m.warnings, 25);
  std::vector<std::string> lines;
  size_t at = 0, nl;
  while ((nl = l.messages.find('\n', at)) != std::string::npos) {
    lines.push_back(l.messages.substr(at, nl - at));
    at = nl + 1;
  }
  ASSERT_EQ(lines.size(), 11u) << l.messages;
  EXPECT_EQ(lines[0], "meshlark: " + file.path +
                          ":5: corner \"1.5\" is not of the form v, v/t, "
                          "v//n or v/t/n; the face is left empty");
  EXPECT_EQ(lines[1], "meshlark: " + file.path +
                          ":6: vertex number 9 is out of range (3 vertex "
                          "lines); the face is left empty");
  EXPECT_EQ(lines[10], "meshlark: " + file.path + ": 15 more warnings");
}

TEST_F(Reader, NormalNumbersWithoutNormalLinesAreReadPast) {
  loaded l = load_text("v 0 0 0\nv 2 0 0\nv 0 2 0\nf 1//5 2//6 3//7\n");
  ASSERT_EQ(l.status, READ_OK);
  EXPECT_EQ(l.m.normals, 1);
  ASSERT_EQ(l.m.faces[0].num, 6);
  expect_vertex(*l.m.faces[0].index[0], 0, 0, 1, "generated normal");
  EXPECT_NE(l.messages.find(":4: normal numbers, but the file has no normal "
                            "lines"),
            std::string::npos)
      << l.messages;
}

TEST_F(Reader, UnreadableFiles) {
  loaded missing = load_path("/nonexistent/model.obj");
  EXPECT_EQ(missing.status, READ_UNREADABLE);
  EXPECT_EQ(missing.messages,
            "meshlark: /nonexistent/model.obj: No such file or directory\n");
  std::string dir = testing::TempDir();
  loaded directory = load_path(dir);
  EXPECT_EQ(directory.status, READ_UNREADABLE);
  EXPECT_EQ(directory.messages, "meshlark: " + dir + ": Is a directory\n");
}

// A file that changes between the passes is refused, whichever way its
// counts go, and nothing is written past an array.
std::string replacement;

void replace_file(const char *fname) { write_file(fname, replacement); }

void rename_over_file(const char *fname) {
  std::string other = std::string(fname) + ".new";
  write_file(other, replacement);
  ASSERT_EQ(std::rename(other.c_str(), fname), 0);
}

TEST_F(Reader, FileChangedBetweenThePasses) {
  set_between_passes(replace_file);
  // Other line counts, of the same size or not: the size is told first.
  struct change {
    const char *second;
    const char *how;
  };
  for (change c :
       {change{"v 1 1 1\nv 2 2 2\nv 3 3 3\nv 1 2 3\n",
               "other line counts the second time"},
        change{"v 1 1 1\nv 2 2 2\nv 3 3 3\nf 1 2 3\nf 1 2 3\n", "other size"},
        change{"v 1 1 1\nv 2 2 2\nv 3 3 3\nvn 0 0 1\nf 1 2 3\n", "other size"},
        change{"v 1 1 1\nf 1 1 1\n", "other size"}, change{"", "other size"},
        // The same counts and another size.
        change{"v 1 1 1\nv 2 2 2\nv 3 3 3\nf 1 2 3 \n", "other size"}}) {
    replacement = c.second;
    temp_file file("v 1 1 1\nv 2 2 2\nv 3 3 3\nf 1 2 3\n");
    loaded l = load_path(file.path);
    EXPECT_EQ(l.status, READ_CHANGED) << c.second;
    EXPECT_EQ(l.messages, "meshlark: " + file.path +
                              ": the file changed between its two readings (" +
                              c.how + "); not read\n");
  }
  // The same counts and size with other numbers are no change to the reader,
  // and the second reading reads them as the file now holds them, whether
  // it was written over or another file took its name.
  replacement = "v 4 4 4\nv 5 5 5\nv 6 6 6\nf 3 2 1\n";
  for (auto change : {replace_file, rename_over_file}) {
    set_between_passes(change);
    temp_file file("v 1 1 1\nv 2 2 2\nv 3 3 3\nf 1 2 3\n");
    loaded l = load_path(file.path);
    ASSERT_EQ(l.status, READ_OK);
    ASSERT_EQ(l.m.num_faces, 1);
    ASSERT_EQ(l.m.faces[0].num, 6);
    expect_vertex(*l.m.faces[0].index[1], 6, 6, 6, "first corner");
    expect_vertex(*l.m.faces[0].index[5], 4, 4, 4, "last corner");
  }
}

// A file cut short while a pass reads it, inside its last page: no signal
// tells it, the size does.
int passes_seen = 0;
void cut_at_second_pass(const char *fname) {
  if (++passes_seen == 2)
    truncate(fname, 40);
}

TEST_F(Reader, FileCutWhileTheSecondPassReadsIt) {
  set_after_pass(cut_at_second_pass);
  passes_seen = 0;
  temp_file file("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n# " +
                 std::string(100, 'x') + "\n");
  loaded l = load_path(file.path);
  set_after_pass(nullptr);
  EXPECT_EQ(passes_seen, 2);
  EXPECT_EQ(l.status, READ_CHANGED);
  EXPECT_EQ(l.messages,
            "meshlark: " + file.path +
                ": the file changed between its two readings (other size); not "
                "read\n");
}

TEST_F(Reader, EveryReadingStartsAfresh) {
  const std::string text =
      "v 0 0 0\nv 2 0 0\nv 0 2 0\nv 3 3 1\n"
      "t 1 2 3\nq 4\n";
  loaded a = load_text(text);
  std::vector<vert_struct> first(a.m.nvertices, a.m.nvertices + 4);
  loaded b = load_text(text);
  for (int i = 0; i < 4; i++) {
    const vert_struct &n = first[i];
    EXPECT_NE(n.x * n.x + n.y * n.y + n.z * n.z, 0.0);
    expect_vertex(b.m.nvertices[i], n.x, n.y, n.z, "second reading");
  }
  free_models();
  loaded c = load_text(text);
  for (int i = 0; i < 4; i++) {
    const vert_struct &n = first[i];
    expect_vertex(c.m.nvertices[i], n.x, n.y, n.z, "after free_models");
  }
}

}  // namespace
