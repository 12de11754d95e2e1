// SPDX-License-Identifier: MIT
// STL and PLY beside OBJ: each told by its content, read into the same
// records (every facet a polygon in the pair layout), the same bits in
// either byte order, through a pipe or gzip as from a file, and bad input
// told with its place.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "model/obj_reader/reader_tools.h"
#include "model/stl/stl.h"
#include "model_file.h"

namespace {

class Formats : public testing::Test {
protected:
  void TearDown() override {
    set_record_limit(0);
    free_models();
  }
};

struct point {
  float x, y, z;
};

// Little- or big-endian bytes of v.
template <class T> std::string bytes_of(T v, bool big = false) {
  unsigned char b[sizeof(T)];
  std::memcpy(b, &v, sizeof v);
  std::string s(reinterpret_cast<char *>(b), sizeof v);
  // This machine's order to the one asked for.
  const uint16_t one = 1;
  const bool here_big = *reinterpret_cast<const unsigned char *>(&one) == 0;
  if (big != here_big) {
    std::string r(s.rbegin(), s.rend());
    return r;
  }
  return s;
}

// A binary STL: header text padded to 80 bytes, the count, each facet's
// normal and corners.
std::string binary_stl(const std::string &header, uint32_t count,
                       const std::vector<std::vector<point>> &facets) {
  std::string s = header;
  s.resize(80, ' ');
  s += bytes_of(count);
  for (const auto &f : facets) {
    for (const point &p : f) {
      s += bytes_of(p.x) + bytes_of(p.y) + bytes_of(p.z);
    }
    s += std::string(2, '\0');
  }
  return s;
}

// The tetrahedron (0,0,0) (1,0,0) (0,1,0) (0,0,1), wound outward, with
// given normals.
const std::vector<std::vector<point>> tetrahedron = {
    {{0, 0, -1}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}},
    {{-1, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}},
    {{0, -1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}},
    {{0.57735f, 0.57735f, 0.57735f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
};

// Each facet a polygon of its own corners: the pair layout, its normal at
// every corner.
void expect_facets(const loaded &l,
                   const std::vector<std::vector<point>> &facets) {
  ASSERT_EQ(l.status, READ_OK) << l.messages;
  ASSERT_EQ(l.m.num_faces, int(facets.size()));
  EXPECT_EQ(l.m.num_nvert, int(facets.size()));
  EXPECT_EQ(l.m.normals, int(facets.size()));
  EXPECT_EQ(l.m.up_axis, 2);
  for (size_t i = 0; i < facets.size(); i++) {
    const face_struct &f = l.m.faces[i];
    EXPECT_EQ(f.tri_strip, 0);
    ASSERT_EQ(f.num, 2 * int(facets[i].size() - 1)) << "facet " << i;
    for (size_t c = 1; c < facets[i].size(); c++) {
      EXPECT_EQ(f.index[2 * (c - 1)], &l.m.nvertices[i]);
      const vert_struct &v = *f.index[2 * (c - 1) + 1];
      EXPECT_EQ(v.x, facets[i][c].x);
      EXPECT_EQ(v.y, facets[i][c].y);
      EXPECT_EQ(v.z, facets[i][c].z);
    }
  }
}

TEST_F(Formats, BinaryStlFacetsAreFacesOfTheirOwnCorners) {
  loaded l = load_text(binary_stl("made by a test", 4, tetrahedron));
  expect_facets(l, tetrahedron);
  EXPECT_EQ(l.m.warnings, 0) << l.messages;
  EXPECT_EQ(l.messages, "");
  EXPECT_EQ(l.m.nvertices[3].x, 0.57735f);  // the file's normal, as it is
  EXPECT_EQ(l.xmax, 1.0);
  EXPECT_EQ(l.xmin, 0.0);
  EXPECT_EQ(l.zmax, 1.0);
  EXPECT_EQ(l.m.vertex_colours, nullptr);
}

// Normals that cannot light a facet are made from its corners: a zero one
// (the commonest), one that is not a number, an infinite one.
TEST_F(Formats, StlNormalsOfNoUseAreMadeFromTheCorners) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (point n : {point{0, 0, 0}, point{nan, 0, 0}, point{0, inf, 0}}) {
    auto facets = tetrahedron;
    facets[3][0] = n;
    loaded l = load_text(binary_stl("", 4, facets));
    ASSERT_EQ(l.status, READ_OK);
    const vert_struct &made = l.m.nvertices[3];
    const double third = 1 / std::sqrt(3.0);
    EXPECT_NEAR(made.x, third, 1e-15);
    EXPECT_NEAR(made.y, third, 1e-15);
    EXPECT_NEAR(made.z, third, 1e-15);
    EXPECT_EQ(l.m.warnings, 0);
  }
}

// Many binary STL files start their header with "solid" too: told apart
// from ASCII by the line after, and by the size; a name says nothing.
TEST_F(Formats, FormatIsToldByContentNotName) {
  loaded solid = load_text(binary_stl("solid cube made elsewhere", 4,
                                      tetrahedron));
  expect_facets(solid, tetrahedron);
  EXPECT_EQ(solid.messages, "");
  // An OBJ file named .stl, and an STL named .obj.
  temp_file obj("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  const std::string stl_name = obj.path + ".stl";
  write_file(stl_name, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  loaded as_obj = load_path(stl_name);
  unlink(stl_name.c_str());
  EXPECT_EQ(as_obj.m.num_faces, 1);
  EXPECT_EQ(as_obj.m.up_axis, 1);
  const std::string obj_name = obj.path + ".obj";
  write_file(obj_name, binary_stl("", 4, tetrahedron));
  loaded as_stl = load_path(obj_name);
  unlink(obj_name.c_str());
  expect_facets(as_stl, tetrahedron);
}

// What the header and the size disagree about is told once, and the
// facets the size holds are read.
TEST_F(Formats, BinaryStlCountsThatDisagreeAreTold) {
  const std::string whole = binary_stl("", 4, tetrahedron);
  struct row {
    const char *what;
    std::string bytes;
    int faces;
    const char *told;  // after "meshlark: FILE: "
  } rows[] = {
      {"cut last facet", whole.substr(0, whole.size() - 20), 3,
       "facet 4: cut short after 30 of its 50 bytes; left out"},
      {"bytes after", whole + "xyz", 4,
       "header: 3 bytes after the last of its 4 facets are read past"},
      {"solid header, count too large", binary_stl("solid x", 9, tetrahedron),
       4, "header: it counts 9 facets, but the file holds 4; those are read"},
      {"solid header, count 0", binary_stl("solid x", 0, tetrahedron), 4,
       "header: it counts 0 facets, but the file holds 4; those are read"},
  };
  for (const row &r : rows) {
    temp_file file(r.bytes);
    loaded l = load_path(file.path);
    ASSERT_EQ(l.status, READ_OK) << r.what;
    EXPECT_EQ(l.m.num_faces, r.faces) << r.what;
    EXPECT_EQ(l.m.warnings, 1) << r.what;
    EXPECT_EQ(l.messages, "meshlark: " + file.path + ": " + r.told + "\n")
        << r.what;
  }
}

TEST_F(Formats, StlCoordinatesNotFiniteReadAsZero) {
  auto facets = tetrahedron;
  facets[1][2].y = std::numeric_limits<float>::infinity();
  temp_file file(binary_stl("", 4, facets));
  loaded l = load_path(file.path);
  ASSERT_EQ(l.status, READ_OK);
  EXPECT_EQ(l.m.faces[1].index[3]->y, 0.0);
  EXPECT_EQ(l.messages, "meshlark: " + file.path +
                            ": facet 2: a coordinate is not a finite number; "
                            "read as 0\n");
}

std::string ascii_stl(const std::vector<std::vector<point>> &facets,
                      const char *name = "tet") {
  std::string s = std::string("solid ") + name + "\n";
  char line[200];
  for (const auto &f : facets) {
    std::snprintf(line, sizeof line, "  facet normal %.9g %.9g %.9g\n",
                  f[0].x, f[0].y, f[0].z);
    s += line;
    s += "    outer loop\n";
    for (size_t c = 1; c < f.size(); c++) {
      std::snprintf(line, sizeof line, "      vertex %.9g %.9g %.9g\n",
                    f[c].x, f[c].y, f[c].z);
      s += line;
    }
    s += "    endloop\n  endfacet\n";
  }
  return s + "endsolid " + name + "\n";
}

TEST_F(Formats, AsciiStlReadsAsTheBinaryOne) {
  loaded text = load_text(ascii_stl(tetrahedron));
  expect_facets(text, tetrahedron);
  EXPECT_EQ(text.messages, "");
  // Solids one after the other, a polygon facet, CRLF line ends, a name
  // holding the words of the format.
  auto more = tetrahedron;
  more.push_back({{0, 0, 1}, {0, 0, 2}, {1, 0, 2}, {1, 1, 2}, {0, 1, 2}});
  std::string two = ascii_stl(tetrahedron, "facet vertex") +
                    ascii_stl({more.back()}, "second");
  std::string crlf;
  for (char c : two) {
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  loaded l = load_text(crlf);
  expect_facets(l, more);
  EXPECT_EQ(l.messages, "");
}

// A facet whose words break the form is left out (an empty face); the first
// is told with its line, the others counted.
TEST_F(Formats, AsciiStlFacetsThatBreakTheFormAreLeftOut) {
  std::string text = ascii_stl(tetrahedron);
  auto replace = [&](const std::string &from, const std::string &to,
                     size_t after) {
    size_t at = text.find(from, after);
    text.replace(at, from.size(), to);
    return at;
  };
  size_t at = replace("vertex", "vertx", 0);           // facet 1, line 4
  at = replace("outer loop", "outer", at);             // facet 2
  replace("vertex 1 0 0", "vertex 1 zero 0", at);      // facet 3
  temp_file file(text);
  loaded l = load_path(file.path);
  ASSERT_EQ(l.status, READ_OK);
  ASSERT_EQ(l.m.num_faces, 4);
  EXPECT_EQ(l.m.faces[0].num, 0);
  EXPECT_EQ(l.m.faces[1].num, 0);
  EXPECT_EQ(l.m.faces[2].num, 0);
  EXPECT_EQ(l.m.faces[3].num, 6);
  const std::string name = "meshlark: " + file.path;
  EXPECT_EQ(l.messages,
            name + ":4: \"vertx\" where \"vertex\" or \"endloop\" belongs; "
                   "the facet is left out\n" +
                name + ": 2 more facets break the form of a facet and are "
                       "left out\n");
  // Text that ends inside a facet.
  std::string cut = ascii_stl(tetrahedron);
  cut.resize(cut.rfind("vertex"));
  temp_file short_file(cut);
  loaded c = load_path(short_file.path);
  ASSERT_EQ(c.status, READ_OK);
  EXPECT_EQ(c.m.faces[3].num, 0);
  EXPECT_EQ(c.messages, "meshlark: " + short_file.path +
                            ":23: the text ends inside this facet, before "
                            "\"vertex\" or \"endloop\"; it is left out\n");
}

TEST_F(Formats, EmptyStlHasNothingToDraw) {
  temp_file ascii("solid empty\nendsolid empty\n");
  EXPECT_EQ(load_path(ascii.path).messages,
            "meshlark: " + ascii.path + ": nothing to draw: no facets\n");
  temp_file binary(binary_stl("", 0, {}));
  EXPECT_EQ(load_path(binary.path).messages,
            "meshlark: " + binary.path + ": nothing to draw: no facets\n");
}

#if MESHLARK_FAST_PATHS
// The fast path's count of an ASCII STL's facets and corners is the plain
// one, over texts of the letters and words it looks for, on every range
// of them: the vector code's chunks and the tail by the plain count meet
// anywhere, "end" may stand before the range and a word run past it.
TEST_F(Formats, AsciiStlFastCountIsThePlainOne) {
  static const char *const pieces[] = {"facet", "endfacet", "vertex", "end",
                                       "f",     "v",        "vert",   "face",
                                       " ",     "\n",       "x",      "fv"};
  unsigned long long state = 7;
  auto roll = [&state](unsigned n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return unsigned(state >> 33) % n;
  };
  for (int text_number = 0; text_number < 300; text_number++) {
    std::string text;
    const unsigned length = roll(120);
    while (text.size() < length) {
      text += pieces[roll(12)];
    }
    const char *begin = text.data(), *end = begin + text.size();
    for (int range = 0; range < 20; range++) {
      const size_t a = roll(unsigned(text.size()) + 1);
      const size_t b = a + roll(unsigned(text.size() - a) + 1);
      stl_counts plain, fast;
      count_stl_words(begin + a, begin + b, begin, end, &plain);
      count_stl_words_fast(begin + a, begin + b, begin, end, &fast);
      EXPECT_EQ(fast.facets, plain.facets) << text << " from " << a << " to " << b;
      EXPECT_EQ(fast.corners, plain.corners) << text << " from " << a << " to " << b;
    }
  }
}
#endif

// PLY ---------------------------------------------------------------------

const char *const cube_vertices[8] = {"0 0 0", "1 0 0", "1 1 0", "0 1 0",
                                      "0 0 1", "1 0 1", "1 1 1", "0 1 1"};
const int cube_faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                              {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};

// The cube as an OBJ file of "f" quads, for its generated normals.
std::string cube_obj() {
  std::string s;
  for (const char *v : cube_vertices) {
    s += std::string("v ") + v + "\n";
  }
  for (const auto &f : cube_faces) {
    s += "f";
    for (int c : f) {
      s += " " + std::to_string(c + 1);
    }
    s += "\n";
  }
  return s;
}

// The cube as PLY: format is "ascii", "binary_little_endian" or
// "binary_big_endian"; extra properties and an element of its own around
// the ones read, to be read past.
std::string cube_ply(const std::string &format) {
  std::string s = "ply\nformat " + format +
                  " 1.0\ncomment by a test\nelement vertex 8\n"
                  "property double x\nproperty float y\nproperty short z\n"
                  "property uchar red\nproperty uchar green\n"
                  "property uchar blue\nproperty int flags\n"
                  "element face 6\nproperty uchar kind\n"
                  "property list uint int vertex_indices\n"
                  "element edge 1\nproperty list uchar short corners\n"
                  "end_header\n";
  const bool big = format == "binary_big_endian";
  for (int i = 0; i < 8; i++) {
    int x = i == 1 || i == 2 || i == 5 || i == 6, y = i == 2 || i == 3 ||
                                                       i == 6 || i == 7,
        z = i >= 4;
    if (format == "ascii") {
      s += std::string(cube_vertices[i]) + " " + std::to_string(i * 30) +
           " 0 255 7\n";
    } else {
      s += bytes_of(double(x), big) + bytes_of(float(y), big) +
           bytes_of(int16_t(z), big) + char(i * 30) + '\0' + '\xff' +
           bytes_of(int32_t(7), big);
    }
  }
  for (const auto &f : cube_faces) {
    if (format == "ascii") {
      s += "9 4";
      for (int c : f) {
        s += " " + std::to_string(c);
      }
      s += "\n";
    } else {
      s += '\x09' + bytes_of(uint32_t(4), big);
      for (int c : f) {
        s += bytes_of(int32_t(c), big);
      }
    }
  }
  if (format == "ascii") {
    s += "2 0 1\n";
  } else {
    s += std::string("\x02") + bytes_of(int16_t(0), big) +
         bytes_of(int16_t(1), big);
  }
  return s;
}

// Every format of PLY gives the same records, and its generated normals
// are those of the same faces in an OBJ file, bit for bit.
TEST_F(Formats, PlyOfEveryByteOrderReadsAsTheObjFile) {
  loaded obj = load_text(cube_obj());
  ASSERT_EQ(obj.status, READ_OK);
  for (const char *format :
       {"ascii", "binary_little_endian", "binary_big_endian"}) {
    loaded l = load_text(cube_ply(format));
    ASSERT_EQ(l.status, READ_OK) << format << l.messages;
    EXPECT_EQ(l.messages, "") << format;
    EXPECT_EQ(l.m.up_axis, 1);
    EXPECT_EQ(l.m.normals, 1);
    EXPECT_EQ(l.m.num_nvert, 0);
    ASSERT_EQ(l.m.num_vert, 8);
    ASSERT_EQ(l.m.num_faces, 6) << format;
    EXPECT_EQ(std::memcmp(l.m.vertices, obj.m.vertices, 8 * sizeof(vert_struct)),
              0)
        << format;
    EXPECT_EQ(
        std::memcmp(l.m.nvertices, obj.m.nvertices, 8 * sizeof(vert_struct)), 0)
        << format;
    for (int i = 0; i < 6; i++) {
      ASSERT_EQ(l.m.faces[i].num, 8);
      for (int c = 0; c < 8; c++) {
        EXPECT_EQ(l.m.faces[i].index[c] - (c % 2 ? l.m.vertices : l.m.nvertices),
                  obj.m.faces[i].index[c] -
                      (c % 2 ? obj.m.vertices : obj.m.nvertices));
      }
    }
    ASSERT_NE(l.m.vertex_colours, nullptr);
    EXPECT_EQ(l.m.vertex_colours[3 * 5], float(150 / 255.0));
    EXPECT_EQ(l.m.vertex_colours[3 * 5 + 1], 0.0f);
    EXPECT_EQ(l.m.vertex_colours[3 * 5 + 2], 1.0f);
    for (int k = 0; k < 6; k++) {
      EXPECT_EQ((&l.xmax)[k], (&obj.xmax)[k]);
    }
  }
}

TEST_F(Formats, PlyNormalsAreTheFiles) {
  loaded l = load_text("ply\r\nformat ascii 1.0\r\nelement vertex 3\r\n"
                       "property float x\r\nproperty float y\r\n"
                       "property float z\r\nproperty float nx\r\n"
                       "property float ny\r\nproperty float nz\r\n"
                       "element face 1\r\n"
                       "property list uchar uint vertex_index\r\n"
                       "end_header\r\n0 0 0 0 0 2\r\n1 0 0 0 0 2\r\n"
                       "0 1 0 0 0 2\r\n3 0 1 2\r\n");
  ASSERT_EQ(l.status, READ_OK) << l.messages;
  EXPECT_EQ(l.m.num_nvert, 3);
  EXPECT_EQ(l.m.normals, 3);
  ASSERT_EQ(l.m.faces[0].num, 6);
  EXPECT_EQ(l.m.faces[0].index[4], &l.m.nvertices[2]);
  EXPECT_EQ(l.m.nvertices[2].z, 2.0);  // as the file gives it
}

std::string ply_header(const std::string &format, const std::string &counts) {
  return "ply\nformat " + format + " 1.0\n" + counts;
}

const std::string xyz = "property float x\nproperty float y\nproperty float z\n";
const std::string corners = "property list uchar int vertex_indices\n";

TEST_F(Formats, PlyFacesOutOfRangeAreLeftEmptyAndTold) {
  temp_file file(ply_header("ascii", "element vertex 3\n" + xyz +
                                         "element face 3\n" + corners +
                                         "end_header\n") +
                 "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n3 0 1 3\n3 -1 1 2\n");
  loaded l = load_path(file.path);
  ASSERT_EQ(l.status, READ_OK);
  EXPECT_EQ(l.m.faces[0].num, 6);
  EXPECT_EQ(l.m.faces[1].num, 0);
  EXPECT_EQ(l.m.faces[2].num, 0);
  const std::string name = "meshlark: " + file.path;
  EXPECT_EQ(l.messages, name + ":14: vertex number 3 is out of range (3 "
                               "vertices); the face is left empty\n" +
                            name + ":15: vertex number -1 is out of range (3 "
                                   "vertices); the face is left empty\n");
  std::string binary = ply_header("binary_little_endian",
                                  "element vertex 1\n" + xyz +
                                      "element face 1\n" + corners +
                                      "end_header\n") +
                       std::string(12, '\0') + "\x03" + bytes_of(0) +
                       bytes_of(0) + bytes_of(1);
  temp_file bin(binary);
  EXPECT_EQ(load_path(bin.path).messages,
            "meshlark: " + bin.path +
                ": face 1: vertex number 1 is out of range (1 vertices); the "
                "face is left empty\nmeshlark: " +
                bin.path + ": nothing to draw: every face is left empty\n");
}

TEST_F(Formats, PointCloudHasNothingToDrawWithItsCount) {
  temp_file file(ply_header("ascii", "element vertex 3\n" + xyz) +
                 "end_header\n0 0 0\n1 0 0\n0 1 0\n");
  loaded l = load_path(file.path);
  ASSERT_EQ(l.status, READ_OK);
  EXPECT_EQ(l.m.num_vert, 3);
  EXPECT_EQ(l.m.num_faces, 0);
  EXPECT_EQ(l.messages, "meshlark: " + file.path +
                            ": nothing to draw: a point cloud of 3 points, "
                            "no faces\n");
}

// A header that cannot be read, or announces more than the file holds, is
// refused before anything is allocated; a body cut short or holding what is
// no number is told once, and what follows is left out.
TEST_F(Formats, BadPlyIsToldWithItsPlace) {
  const std::string body3 = "0 0 0\n1 0 0\n0 1 0\n";
  struct row {
    const char *what;
    std::string text;
    read_status status;
    const char *told;  // after "meshlark: FILE"
    int faces;
  } rows[] = {
      {"2^31 vertices in a small file",
       ply_header("binary_little_endian", "element vertex 2147483648\n" + xyz +
                                              "end_header\n") +
           std::string(24, '\0'),
       READ_MALFORMED,
       ": the header announces 2147483648 elements of its element 1, more "
       "than the 24 bytes after it hold; not read",
       0},
      {"a header line of no kind",
       ply_header("ascii", "element vertex 3\n" + xyz +
                               "propery float w\nend_header\n") +
           body3,
       READ_MALFORMED,
       ": line 7: no header line starts with \"propery\"; not read", 0},
      {"no end_header", ply_header("ascii", "element vertex 3\n" + xyz),
       READ_MALFORMED, ": the header has no end_header line; not read", 0},
      {"an unknown format", ply_header("binary", "end_header\n"),
       READ_MALFORMED, ": line 2: no format is called \"binary\"; not read",
       0},
      {"a vertex without x", ply_header("ascii", "element vertex 1\n"
                                                 "property float y\n"
                                                 "end_header\n0\n"),
       READ_MALFORMED, ": the vertex element has no x, y and z; not read", 0},
      {"a value that is no number",
       ply_header("ascii", "element vertex 3\n" + xyz + "element face 1\n" +
                               corners + "end_header\n") +
           "0 0 0\n1 0 zero\n0 1 0\n3 0 1 2\n",
       READ_OK,
       ":11: \"zero\" is not a number in vertex 2; the rest is left out\n"
       "meshlark: FILE: nothing to draw: a point cloud of 3 points, no faces",
       0},
      {"cut in the faces",
       ply_header("ascii", "element vertex 3\n" + xyz + "element face 2\n" +
                               corners + "end_header\n") +
           body3 + "3 0 1 2\n3 0 1",
       READ_OK,
       ":14: the values end in face 2; the rest is left out", 1},
      {"a list longer than the file",
       ply_header("binary_big_endian", "element vertex 3\n" + xyz +
                                           "element face 1\n"
                                           "property list uint int "
                                           "vertex_indices\nend_header\n") +
           std::string(36, '\0') + bytes_of(uint32_t(1000000), true),
       READ_OK,
       ": face 1: a list of 1000000 items, more than the file holds; the "
       "rest is left out\n"
       "meshlark: FILE: nothing to draw: a point cloud of 3 points, no faces",
       0},
  };
  for (const row &r : rows) {
    temp_file file(r.text);
    loaded l = load_path(file.path);
    EXPECT_EQ(l.status, r.status) << r.what;
    std::string told = r.told;
    for (size_t at; (at = told.find("FILE")) != std::string::npos;) {
      told.replace(at, 4, file.path);
    }
    EXPECT_EQ(l.messages, "meshlark: " + file.path + told + "\n") << r.what;
    if (r.status == READ_OK) {
      EXPECT_EQ(l.m.num_faces, r.faces) << r.what;
    }
  }
}

// Through gzip and a pipe -------------------------------------------------

std::string gzipped(const std::string &bytes) {
  temp_file out("");
  gzFile z = gzopen(out.path.c_str(), "wb");
  EXPECT_EQ(gzwrite(z, bytes.data(), unsigned(bytes.size())), int(bytes.size()));
  gzclose(z);
  FILE *f = std::fopen(out.path.c_str(), "rb");
  std::string s;
  char b[4096];
  for (size_t n; (n = std::fread(b, 1, sizeof b, f)) > 0;) {
    s.append(b, n);
  }
  std::fclose(f);
  return s;
}

loaded load_piped(const std::string &bytes) {
  loaded l;
  through_pipe(bytes,
               [&](int fd) { l = load_path("/dev/fd/" + std::to_string(fd)); });
  return l;
}

void expect_same_records(const loaded &a, const loaded &b,
                         const std::string &what) {
  ASSERT_EQ(a.status, READ_OK) << what << a.messages;
  ASSERT_EQ(b.status, READ_OK) << what << b.messages;
  ASSERT_EQ(a.m.num_faces, b.m.num_faces) << what;
  ASSERT_EQ(a.m.num_vert, b.m.num_vert) << what;
  EXPECT_EQ(a.m.normals, b.m.normals) << what;
  EXPECT_EQ(a.m.warnings, b.m.warnings) << what;
  EXPECT_EQ(std::memcmp(a.m.vertices, b.m.vertices,
                        size_t(a.m.num_vert) * sizeof(vert_struct)),
            0)
      << what;
  for (int i = 0; i < a.m.num_faces; i++) {
    ASSERT_EQ(a.m.faces[i].num, b.m.faces[i].num) << what;
    for (int c = 0; c < a.m.faces[i].num; c++) {
      EXPECT_EQ(std::memcmp(a.m.faces[i].index[c], b.m.faces[i].index[c],
                            sizeof(vert_struct)),
                0)
          << what;
    }
  }
}

// A pipe or a gzip file is copied into memory, and the copy of a binary
// file must keep its bytes as they are: the text filter of OBJ copies
// would drop most of them.
TEST_F(Formats, PipesAndGzipReadAsTheFile) {
  // Facets enough that the copy runs over many of its blocks.
  std::vector<std::vector<point>> many;
  for (int i = 0; i < 20000; i++) {
    auto f = tetrahedron[size_t(i) % 4];
    for (point &p : f) {
      p.x += float(i);
    }
    many.push_back(f);
  }
  const std::string files[] = {binary_stl("", 20000, many),
                               binary_stl("solid of binary", 20000, many),
                               ascii_stl(many), cube_ply("ascii"),
                               cube_ply("binary_little_endian"),
                               cube_ply("binary_big_endian")};
  for (const std::string &bytes : files) {
    const std::string what = shown(bytes.substr(0, 24));
    loaded plain = load_text(bytes);
    expect_same_records(plain, load_piped(bytes), what + " piped");
    expect_same_records(plain, load_text(gzipped(bytes)), what + " gzipped");
    expect_same_records(plain, load_piped(gzipped(bytes)),
                        what + " gzipped, piped");
  }
}

TEST_F(Formats, RecordLimitHoldsForStlAndPly) {
  set_record_limit(500);
  temp_file file(binary_stl("", 4, tetrahedron));
  loaded l = load_path(file.path);
  EXPECT_EQ(l.status, READ_TOO_LARGE);
  EXPECT_EQ(l.messages, "meshlark: " + file.path +
                            ": its 12 vertices and 4 faces need more than 0 "
                            "MB; too large to read\n");
  EXPECT_EQ(load_text(cube_ply("ascii")).status, READ_TOO_LARGE);
}

}  // namespace
