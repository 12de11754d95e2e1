// SPDX-License-Identifier: MIT
// The reference as the oracle: every model file the project has and many
// generated ones, read by the program's reader and by the reference (every
// fast path off), must give the same records, box and messages, bit for bit.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/reference_check.h"
#include "model_file.h"
#include "normals/work_in_parts.h"

namespace {

void expect_same(const std::string &name, const std::string &text) {
  temp_file file(text);
  std::string what;
  EXPECT_TRUE(same_as_reference(file.path.c_str(), &what))
      << name << ": " << what;
}

std::vector<std::string> files_in(const std::string &dir) {
  std::vector<std::string> files;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != ".." && name != "README.md") {
        files.push_back(dir + "/" + name);
      }
    }
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Every sample model, hostile file, fuzz regression and test model.
TEST(Reference, ReadsEveryFixtureAlike) {
  int seen = 0;
  for (const char *dir :
       {"models", "tests/hostile/corpus", "fuzz/regressions", "tests/e2e"}) {
    for (const std::string &path :
         files_in(std::string(MESHLARK_SOURCE_DIR) + "/" + dir)) {
      std::string what;
      EXPECT_TRUE(same_as_reference(path.c_str(), &what))
          << path << ": " << what;
      seen++;
    }
  }
  EXPECT_GT(seen, 0) << "no fixtures found under " << MESHLARK_SOURCE_DIR;
}

// A little deterministic randomness for the generated files.
struct dice {
  unsigned long long state;
  unsigned roll(unsigned n) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return unsigned(state >> 33) % n;
  }
};

// A coordinate in one of the forms files write, or one that a fast path
// leaves to the reference.
std::string coordinate(dice *d) {
  char text[64];
  double v = (int(d->roll(2000001)) - 1000000) / 1000.0;
  switch (d->roll(12)) {
  case 0: std::snprintf(text, sizeof text, "%.9f", v / 1000); break;
  case 1: std::snprintf(text, sizeof text, "%g", v * 1e-7); break;
  case 2: std::snprintf(text, sizeof text, "%.3e", v); break;
  case 3:
    std::snprintf(text, sizeof text, "%d", int(d->roll(1000000000)));
    break;
  case 4: std::snprintf(text, sizeof text, "+%.2f", v); break;
  case 5: std::snprintf(text, sizeof text, "%.8f", v * 1000); break;
  case 6: {
    static const char *const odd[] = {
        "1e400", "-1e-400", "inf", "nan",
        "0x1p3", ".5",      "5.",  "1e",
        "-",     "1.5e+",   "--1", "123456789012345678901234567890"};
    return odd[d->roll(12)];
  }
  default: std::snprintf(text, sizeof text, "%.6f", v); break;
  }
  return text;
}

// A face number: mostly in range, and now and then relative, zero, far out
// of range, or of eight or nine digits (with leading zeros, in range).
std::string face_number(dice *d, int count) {
  int c = count > 0 ? count : 1;
  switch (d->roll(14)) {
  case 0: return "-" + std::to_string(1 + d->roll(unsigned(c) + 2));
  case 1: return "0";
  case 2: return std::to_string(count + 1 + d->roll(3));
  case 3: {
    static const char *const wide[] = {
        "120000000", "99999999",   "100000001",  "12345678",
        "999999999", "4294967297", "-120000000", "18446744073709551617"};
    return wide[d->roll(8)];
  }
  case 4: {
    char text[16];
    std::snprintf(text, sizeof text, d->roll(2) ? "%08u" : "%09u",
                  1 + d->roll(unsigned(c)));
    return text;
  }
  default: return std::to_string(1 + d->roll(unsigned(c)));
  }
}

// A face line: a kind, corners of one form (now and then a corner of
// another), blanks, tabs or nothing between them, sometimes many corners.
std::string face_line(dice *d, int num_vert, int num_nvert) {
  static const char kinds[] = {'f', 'f', 'f', 't', 'q'};
  std::string line(1, kinds[d->roll(5)]);
  int form = int(d->roll(4));
  unsigned corners = d->roll(8) == 0 ? 20 + d->roll(200) : d->roll(6);
  for (unsigned i = 0; i < corners; i++) {
    line += d->roll(20) == 0 ? "\t" : d->roll(10) == 0 ? "   " : " ";
    int f = d->roll(30) == 0 ? int(d->roll(4)) : form;
    line += face_number(d, num_vert);
    if (f == 1 || f == 3) {
      line += "/" + face_number(d, 4);
    }
    if (f == 2) {
      line += "/";
    }
    if (f >= 2) {
      line += "/" + face_number(d, num_nvert);
    }
    if (d->roll(60) == 0) {
      static const char *const junk[] = {"/", "#", "x", "//", "/7/"};
      line += junk[d->roll(5)];
    }
  }
  if (d->roll(10) == 0) {
    line += " ";
  }
  return line;
}

// Small random models: vertex and normal lines among face lines of every
// form, comments, blank and odd lines, line ends of either kind.
void generated_lines_alike() {
  dice d = {20261218};
  for (int model = 0; model < 400; model++) {
    int num_vert = int(d.roll(30));
    int num_nvert = d.roll(2) ? int(d.roll(8)) : 0;
    std::vector<std::string> lines;
    for (int i = 0; i < num_vert; i++) {
      lines.push_back("v " + coordinate(&d) + " " + coordinate(&d) + " " +
                      coordinate(&d));
    }
    for (int i = 0; i < num_nvert; i++) {
      lines.push_back("vn " + coordinate(&d) + " " + coordinate(&d) + " " +
                      coordinate(&d));
    }
    int faces = int(d.roll(40));
    for (int i = 0; i < faces; i++) {
      lines.push_back(face_line(&d, num_vert, num_nvert));
    }
    static const char *const others[] = {
        "# a comment", "",  "vt 0.5 0.5", " v 1 2 3", "vp 1 2 3",
        "v",           "f", "g group",    "s off",    "usemtl x"};
    for (int i = int(d.roll(6)); i > 0; i--) {
      lines.push_back(others[d.roll(10)]);
    }
    // Shuffled, so vertex lines also follow the faces that name them.
    for (size_t i = lines.size(); i > 1; i--) {
      if (d.roll(4) == 0) {
        std::swap(lines[i - 1], lines[d.roll(unsigned(i))]);
      }
    }
    const char *end = d.roll(3) == 0 ? "\r\n" : "\n";
    std::string text;
    for (const std::string &line : lines) {
      text += line + end;
    }
    expect_same("model " + std::to_string(model), text);
  }
}
TEST(Reference, ReadsGeneratedLinesAlike) { generated_lines_alike(); }

// Grids of quads in every corner form, as triangles or as "t" strips with
// "q" continuations, with and without normal lines, numbers counted from
// the start or from the end, line ends of either kind.
void grids_alike() {
  const int n = 24;
  for (int form = 0; form < 4; form++) {
    for (bool strips : {false, true}) {
      for (bool relative : {false, true}) {
        for (bool crlf : {false, true}) {
          const char *end = crlf ? "\r\n" : "\n";
          std::string text;
          char line[128];
          for (int y = 0; y < n; y++) {
            for (int x = 0; x < n; x++) {
              std::snprintf(line, sizeof line, "v %.6f %.6f %.6f%s", x / 7.0,
                            -y / 3.0, (x * y % 11) / 13.0, end);
              text += line;
              if (form >= 2) {
                std::snprintf(line, sizeof line, "vn %.4f %.4f 1%s", x / 50.0,
                              y / 50.0, end);
                text += line;
              }
            }
          }
          auto corner = [&](int x, int y) {
            int i = y * n + x + 1;
            int number = relative ? i - n * n - 1 : i;
            std::string c = std::to_string(number);
            if (form == 1) {
              c += "/" + std::to_string(number);
            } else if (form == 2) {
              c += "//" + std::to_string(number);
            } else if (form == 3) {
              c += "/" + std::to_string(number) + "/" + std::to_string(number);
            }
            return c;
          };
          for (int y = 0; y + 1 < n; y++) {
            if (strips) {
              std::string strip = "t";
              for (int x = 0; x < n; x++) {
                strip += " " + corner(x, y) + " " + corner(x, y + 1);
                if (x % 10 == 9 && x + 1 < n) {
                  text += strip + end;
                  strip = "q";
                }
              }
              text += strip + end;
            } else {
              for (int x = 0; x + 1 < n; x++) {
                text += "f " + corner(x, y) + " " + corner(x + 1, y) + " " +
                        corner(x + 1, y + 1) + end;
                text += "f " + corner(x, y) + " " + corner(x + 1, y + 1) + " " +
                        corner(x, y + 1) + end;
              }
            }
          }
          expect_same("grid form " + std::to_string(form) +
                          (strips ? " strips" : " triangles") +
                          (relative ? " relative" : "") + (crlf ? " crlf" : ""),
                      text);
        }
      }
    }
  }
}
TEST(Reference, ReadsGridsAlike) { grids_alike(); }

// The n low bytes of v in a binary PLY body's byte order.
std::string ply_bytes(uint64_t v, int n, bool big) {
  std::string b;
  for (int k = 0; k < n; k++) {
    b += char((v >> (8 * (big ? n - 1 - k : k))) & 0xff);
  }
  return b;
}

// Binary PLY faces in every byte order and type of the common corner list
// (a one-byte count, four-byte numbers) and one other, with counts of 0, of
// 255 and negative, numbers out of range either way, an element after the
// faces and a body cut inside a face.
void binary_ply_faces_alike() {
  const int vertices = 5, faces = 300;
  dice d{7};
  for (bool big : {false, true}) {
    for (const char *count : {"uchar", "char", "ushort"}) {
      for (const char *index : {"int", "uint"}) {
        for (bool cut : {false, true}) {
          auto bytes = [big](uint64_t v, int n) { return ply_bytes(v, n, big); };
          std::string text = std::string("ply\nformat ") +
                             (big ? "binary_big_endian" : "binary_little_endian") +
                             " 1.0\nelement vertex " + std::to_string(vertices) +
                             "\nproperty float x\nproperty float y\n"
                             "property float z\nelement face " +
                             std::to_string(faces) + "\nproperty list " + count +
                             " " + index +
                             " vertex_indices\nelement edge 1\n"
                             "property list uchar int corners\nend_header\n";
          for (int v = 0; v < vertices; v++) {
            for (int k = 0; k < 3; k++) {
              float f = float(v * 3 + k) / 7.0f;
              uint32_t u;
              std::memcpy(&u, &f, 4);
              text += bytes(u, 4);
            }
          }
          const int count_bytes = count[0] == 'u' && count[1] == 's' ? 2 : 1;
          for (int f = 0; f < faces; f++) {
            int corners = 3 + int(d.roll(3));
            switch (d.roll(40)) {
            case 0: corners = 0; break;
            case 1: corners = 255; break;
            case 2: corners = 1; break;
            default: break;
            }
            // A negative count in a signed byte.
            const bool negative = count[0] == 'c' && d.roll(60) == 0;
            text += bytes(negative ? 0xfe : uint64_t(corners), count_bytes);
            if (negative) {
              break;  // the rest is left out
            }
            for (int c = 0; c < corners; c++) {
              int64_t v = int64_t(d.roll(vertices));
              switch (d.roll(80)) {
              case 0: v = vertices; break;
              case 1: v = -1; break;
              case 2: v = 0x7fffffff; break;
              default: break;
              }
              text += bytes(uint64_t(v) & 0xffffffffu, 4);
            }
          }
          text += std::string(1, '\2') + bytes(0, 4) + bytes(1, 4);
          if (cut) {
            text.resize(text.size() - 700);
          }
          expect_same(std::string("binary PLY faces, ") + (big ? "big" : "little") +
                          " endian, " + count + " " + index + (cut ? ", cut" : ""),
                      text);
        }
      }
    }
  }
}
TEST(Reference, ReadsBinaryPlyFacesAlike) { binary_ply_faces_alike(); }

// ASCII PLY faces with white space of every kind between their words and
// faces across lines, counts of 0, of 65 and signed, numbers out of range,
// of 19 digits or with leading zeros, a word that is no number, an element
// after the faces and a body cut inside or after them: the messages' lines
// too.
TEST(Reference, ReadsAsciiPlyFacesAlike) {
  const int vertices = 6, faces = 200;
  dice d{5};
  const char *const gaps[] = {" ", "  ", "\t", "\r\n", "\n", " \n\n ", "\v"};
  for (int round = 0; round < 12; round++) {
    std::string text = "ply\nformat ascii 1.0\nelement vertex " +
                       std::to_string(vertices) +
                       "\nproperty float x\nproperty float y\n"
                       "property float z\nelement face " +
                       std::to_string(faces) +
                       "\nproperty list uchar int vertex_indices\n"
                       "element edge 1\nproperty int a\nend_header\n";
    for (int v = 0; v < vertices; v++) {
      text += std::to_string(v) + " " + std::to_string(v % 3) + " 0.5\n";
    }
    auto gap = [&]() { return std::string(gaps[d.roll(round < 6 ? 2 : 7)]); };
    for (int f = 0; f < faces; f++) {
      int corners = 3 + int(d.roll(2));
      std::string count = std::to_string(corners);
      switch (d.roll(60)) {
      case 0: corners = 0; count = "0"; break;
      case 1: corners = 65; count = "65"; break;
      case 2: count = "+" + count; break;
      case 3: count = "00" + count; break;
      default: break;
      }
      text += count;
      for (int c = 0; c < corners; c++) {
        std::string n = std::to_string(d.roll(vertices));
        // Words that end the body only now and then, so that most rounds
        // read to the end.
        const bool ending = round % 4 == 3;
        switch (d.roll(150)) {
        case 0: n = std::to_string(vertices); break;
        case 1: n = "-1"; break;
        case 2: n = "000000000000000001"; break;
        case 3: n = ending ? "0000000000000000001" : n; break;
        case 4: n = ending ? "x" : n; break;
        default: break;
        }
        text += gap() + n;
      }
      text += f % 7 == 0 ? gap() : "\n";
    }
    // The body cut inside a face, or after the faces: the message then
    // names the line of the last word read.
    text += "7\n";
    if (round % 3 == 2) {
      text.resize(text.size() - 9 - d.roll(5));
    } else if (round % 3 == 1) {
      text.resize(text.size() - 2);
    }
    expect_same("ASCII PLY faces, round " + std::to_string(round), text);
  }
}

// Binary PLY vertices of float positions among other properties, in both
// byte orders: coordinates that are not finite, a lone normal part that is
// not, a position given twice, one of another type, colours, a cut body.
TEST(Reference, ReadsBinaryPlyVerticesAlike) {
  const struct {
    const char *properties;  // each "type name", in order
    int cut;                 // bytes cut from the end
  } layouts[] = {
      {"float x,float y,float z", 0},
      {"float x,float y,float z", 5},
      {"uchar k,float z,float y,float x,short s", 0},
      {"float x,float y,float z,float nx", 0},
      {"float x,float y,float z,float nx,float ny,float nz", 0},
      {"float x,float x,float y,float z", 0},
      {"float x,double y,float z", 0},
      {"float x,float y,float z,uchar red,uchar green,uchar blue", 0},
      {"float x,float y,float z,float red", 0},
  };
  const float odd[] = {NAN, INFINITY, -INFINITY, 1e38f, -0.0f};
  dice d{11};
  for (const auto &layout : layouts) {
    for (bool big : {false, true}) {
      std::vector<std::pair<std::string, std::string>> props;
      std::string header = std::string("ply\nformat ") +
                           (big ? "binary_big_endian" : "binary_little_endian") +
                           " 1.0\nelement vertex 40\n";
      for (const char *p = layout.properties; *p != '\0';) {
        const char *comma = std::strchr(p, ',');
        const std::string prop(p, comma != nullptr ? comma : p + std::strlen(p));
        header += "property " + prop + "\n";
        props.emplace_back(prop.substr(0, prop.find(' ')), prop.substr(prop.find(' ') + 1));
        p = comma != nullptr ? comma + 1 : p + prop.size();
      }
      header += "element face 2\nproperty list uchar int vertex_indices\nend_header\n";
      auto bytes = [big](uint64_t v, int n) { return ply_bytes(v, n, big); };
      std::string text = header;
      for (int v = 0; v < 40; v++) {
        for (const auto &prop : props) {
          float f = float(int(d.roll(2001)) - 1000) / 64.0f;
          if (d.roll(12) == 0) {
            f = odd[d.roll(5)];
          }
          if (prop.first == "float") {
            uint32_t u;
            std::memcpy(&u, &f, 4);
            text += bytes(u, 4);
          } else if (prop.first == "double") {
            double g = f;
            uint64_t u;
            std::memcpy(&u, &g, 8);
            text += bytes(u, 8);
          } else if (prop.first == "short") {
            text += bytes(d.roll(65536), 2);
          } else {
            text += bytes(d.roll(256), 1);
          }
        }
      }
      for (int f = 0; f < 2; f++) {
        text += std::string(1, '\3') + bytes(f, 4) + bytes(f + 1, 4) + bytes(f + 2, 4);
      }
      text.resize(text.size() - size_t(layout.cut > 0 ? 26 + layout.cut : 0));
      expect_same(std::string("binary PLY vertices, ") + layout.properties +
                      (big ? ", big endian" : ", little endian"),
                  text);
    }
  }
}

// ASCII PLY bodies cut into parts of a few bytes each, so that cuts fall
// inside lines, at the boundary of vertices and faces and on line ends of
// either kind: a grid, the properties a body may have, and the lines the
// parts must leave to the plain reading (an item across lines or sharing
// one, a blank line among them, numbers out of range or not finite, odd
// counts, words after the items, an element more), messages and all.
TEST(Reference, ReadsAsciiPlyInPartsAlike) {
  const std::string grid_vertices =
      "0 0 0\n1 0 0.5\n0 1 -0.25\n1 1 1e-3\n0.5 2 2\n";
  const std::string grid_faces = "3 0 1 2\n3 1 3 2\n4 2 3 4 0\n3 4 0 1\n";
  const std::string xyz =
      "property float x\nproperty float y\nproperty float z\n";
  const std::string corners = "property list uchar int vertex_indices\n";
  // A grid of several of the chunks whose line feeds are counted.
  const int side = 64;
  std::string big_vertices, big_faces;
  for (int j = 0; j < side; j++) {
    for (int i = 0; i < side; i++) {
      big_vertices += std::to_string(i * 0.015625) + " " +
                      std::to_string(j * 0.015625) + " " +
                      std::to_string((i * j) % 7 * 0.125) + "\n";
    }
  }
  for (int j = 0; j + 1 < side; j++) {
    for (int i = 0; i + 1 < side; i++) {
      const int a = j * side + i;
      big_faces += "3 " + std::to_string(a) + " " + std::to_string(a + 1) +
                   " " + std::to_string(a + side + 1) + "\n4 " +
                   std::to_string(a) + " " + std::to_string(a + side + 1) +
                   " " + std::to_string(a + side) + " " +
                   std::to_string(a + side) + "\n";
    }
  }
  const struct {
    const char *name;
    std::string properties;  // of the vertex element
    std::string vertices;
    std::string faces;  // "": no face element
    std::string tail;   // after the faces
  } rows[] = {
      {"a grid", xyz, grid_vertices, grid_faces, ""},
      {"a larger grid", xyz, big_vertices, big_faces, ""},
      {"no last line end", xyz, grid_vertices,
       grid_faces.substr(0, grid_faces.size() - 1), ""},
      {"blank lines after", xyz, grid_vertices, grid_faces, "\n \n\t\n\n"},
      {"a point cloud", xyz, grid_vertices, "", ""},
      {"blanks and tabs", xyz, " 0  0\t0 \n1 0 0.5\n0 1 -0.25\n1 1 1\n2 2 2\n",
       "\t3 0  1 2 \n3 1 3 2\n4 2 3 4 0\t\n3 4 0 1\n", ""},
      {"normals and colours",
       xyz + "property float nx\nproperty float ny\nproperty float nz\n"
             "property uchar red\nproperty uchar green\nproperty uchar blue\n",
       "0 0 0 0 0 1 255 0 10\n1 0 0 0 1 0 0 128 300\n0 1 0 1 0 0 -5 7 7\n"
       "1 1 0 0.6 0.8 0 1 2 3\n2 2 2 0 0 -1 9 9 9\n",
       grid_faces, ""},
      {"float and ushort colours, whole x, a value read past",
       "property int x\nproperty float y\nproperty float z\n"
       "property float red\nproperty ushort green\nproperty float blue\n"
       "property double quality\n",
       "0 0 0 0.5 65535 nan 1\n1 0 0 2 300 -1 2\n-2 1 0 0 0 0 1e300\n"
       "1 1 0 1 1 1 0\n2 2 2 0.25 4 0.75 5\n",
       grid_faces, ""},
      {"a face across two lines", xyz, grid_vertices,
       "3 0 1 2\n3 1\n3 2\n4 2 3 4 0\n3 4 0 1\n", ""},
      {"two faces on a line", xyz, grid_vertices,
       "3 0 1 2 3 1 3 2\n4 2 3 4 0\n3 4 0 1\n\n", ""},
      {"a vertex across two lines", xyz, "0 0\n0\n1 0 0.5\n0 1 -0.25\n1 1 1\n2 2 2\n",
       grid_faces, ""},
      {"a blank line among the vertices", xyz,
       "0 0 0\n1 0 0.5\n\n0 1 -0.25\n1 1 1\n2 2 2\n", grid_faces, ""},
      {"a blank line between", xyz, grid_vertices + "\n", grid_faces, ""},
      {"a number out of range", xyz, grid_vertices,
       "3 0 1 2\n3 1 5 2\n4 2 3 4 0\n3 4 0 1\n", ""},
      {"a negative number", xyz, grid_vertices,
       "3 0 1 2\n3 1 -1 2\n4 2 3 4 0\n3 4 0 1\n", ""},
      {"counts of 0, signed and zero-led", xyz, grid_vertices,
       "0\n+3 1 3 2\n003 2 3 4\n3 4 0 1\n", ""},
      {"a count too large for its line", xyz, grid_vertices,
       "3 0 1 2\n9 1 3 2\n4 2 3 4 0\n3 4 0 1\n", ""},
      {"coordinates not finite", xyz,
       "0 0 0\n1 inf 0.5\n0 1 -0.25\n1e400 1 1\n2 2 nan\n", grid_faces, ""},
      {"a word that is no number", xyz,
       "0 0 0\n1 x 0.5\n0 1 -0.25\n1 1 1\n2 2 2\n", grid_faces, ""},
      {"numbers run together", xyz,
       "0 0 0\n1-1 0.5\n0 1 -0.25\n1 1 1\n2 2 2\n", grid_faces, ""},
      {"a word after the items", xyz, grid_vertices, grid_faces, "7\n"},
      {"fewer lines than items", xyz, grid_vertices,
       grid_faces.substr(0, 16), ""},
      {"a long word", xyz,
       "0 0 " + std::string(5000, '1') + "\n1 0 0.5\n0 1 -0.25\n1 1 1\n2 2 2\n",
       grid_faces, ""},
      {"a byte 0", xyz, std::string("0 0 0\n1 0\0 0.5\n0 1 -0.25\n1 1 1\n2 2 2\n", 35),
       grid_faces, ""},
  };
  for (const auto &row : rows) {
    for (const char *end : {"\n", "\r\n"}) {
      const int vertices = row.vertices == big_vertices ? side * side : 5;
      std::string header = "ply\nformat ascii 1.0\nelement vertex " +
                           std::to_string(vertices) + "\n" + row.properties;
      if (!row.faces.empty()) {
        header += "element face " +
                  std::to_string(std::count(row.faces.begin(), row.faces.end(),
                                            '\n') +
                                 (row.faces.back() != '\n')) +
                  "\n" + corners;
      }
      std::string text = header + "end_header\n" + row.vertices + row.faces +
                         row.tail;
      if (std::string(end) != "\n") {
        std::string crlf;
        for (char c : text) {
          crlf += c == '\n' ? std::string(end) : std::string(1, c);
        }
        text = crlf;
      }
      for (long long least : {1, 2, 3, 5, 8, 13, 21, 64}) {
        set_least_part_for_tests(least);
        expect_same(std::string(row.name) + (end[1] ? ", CRLF" : "") +
                        ", parts of " + std::to_string(least),
                    text);
      }
      set_least_part_for_tests(0);
    }
  }
  // An element after the faces, and one of nothing before the vertices.
  for (const char *header :
       {"element vertex 3\nproperty float x\nproperty float y\n"
        "property float z\nelement face 1\nproperty list uchar int "
        "vertex_indices\nelement edge 1\nproperty int a\n",
        "element empty 4\nelement vertex 3\nproperty float x\n"
        "property float y\nproperty float z\nelement face 1\n"
        "property list uchar int vertex_indices\nelement none 0\n"
        "property int a\n"}) {
    set_least_part_for_tests(2);
    expect_same(header, std::string("ply\nformat ascii 1.0\n") + header +
                            "end_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n5\n");
    set_least_part_for_tests(0);
  }
}

// Lines around the lengths where the fast paths change their way: short
// lines near 63 bytes, long ones near 4096 and past, numbers near eight
// and nine digits.
TEST(Reference, ReadsLinesOfEveryLengthAlike) {
  std::string vertices;
  for (int i = 0; i < 12; i++) {
    vertices += "v " + std::to_string(i) + ".5 1.25 -2\nvn 0 0 1\n";
  }
  for (const char *corner : {"1", "12", "3/4", "5//6", "7/8/9", "000000012",
                             "00000012", "120000000", "-1", "-12//-1"}) {
    std::string line = "f";
    std::string text = vertices;
    while (line.size() < 4200) {
      line += " ";
      line += corner;
      text += line + "\n";
    }
    expect_same(std::string("growing lines of ") + corner, text);
  }
}

// While it lives, every job is cut into parts of least units or more, so
// that a small file is read in parts as a large one is.
struct parts_of {
  explicit parts_of(long long least) { set_least_part_for_tests(least); }
  ~parts_of() { set_least_part_for_tests(0); }
  parts_of(const parts_of &) = delete;
  parts_of &operator=(const parts_of &) = delete;
};

// The least parts an ASCII STL is cut by: a few bytes, so that the cuts
// fall everywhere (inside a facet and its words, between solids, in a
// CRLF line end, at the very end), and more than a facet.
const long long stl_least_parts[] = {1, 3, 17, 64, 200, 1000};

// One facet of an ASCII STL with the gaps of the file, its numbers now and
// then in an odd form (odd_numbers) and its form now and then broken
// (broken), each on its own die.
std::string stl_facet(dice *d, const char *gap, bool odd_numbers,
                      bool broken) {
  auto number = [&]() {
    if (odd_numbers && d->roll(20) == 0) {
      return coordinate(d);
    }
    char text[32];
    const double v = (int(d->roll(20001)) - 10000) / 997.0;
    switch (d->roll(4)) {
    case 0: std::snprintf(text, sizeof text, "%.7g", v); break;
    case 1: std::snprintf(text, sizeof text, "%e", v); break;
    default: std::snprintf(text, sizeof text, "%f", v); break;
    }
    return std::string(text);
  };
  std::string normal;
  switch (d->roll(8)) {
  case 0: normal = "0 0 0"; break;  // made from the corners
  case 1: normal = "nan 1 0"; break;
  default: normal = number() + " " + number() + " " + number(); break;
  }
  std::string f = std::string(d->roll(2) ? "  " : "") + "facet normal " +
                  normal + gap + " outer loop" + gap;
  int corners = 3;
  if (broken && d->roll(6) == 0) {
    corners = int(d->roll(6));
  }
  for (int i = 0; i < corners; i++) {
    f += std::string(d->roll(3) ? "    " : "\t") + "vertex " + number() +
         (d->roll(9) ? " " : "  ") + number() + " " + number() + gap;
  }
  if (broken && d->roll(12) == 0) {
    static const char *const stray[] = {"vertex 1 2", "endloop", "1.5",
                                        "facet", "solid inside", "loop"};
    f += std::string(stray[d->roll(6)]) + gap;
  }
  return f + " endloop" + gap + " endfacet" + gap;
}

// ASCII STL files read in parts, against the plain reading: regular ones
// of one solid or several, and ones with something the parts must leave
// to the plain reading (a facet of other than three corners, a stray
// word, numbers that are not finite or of odd forms, solid names that hold
// facet words or a whole facet, a text cut inside a facet).
TEST(Reference, ReadsAsciiStlInPartsAlike) {
  dice d{2027};
  // Under an emulator every thread's start is slow: one model in five
  // there, which still meets each of the four kinds.
  const int step = sizeof(MESHLARK_TEST_EMULATOR) > 1 ? 5 : 1;
  for (int model = 0; model < 160; model += step) {
    const bool crlf = d.roll(3) == 0;
    const char *gap = crlf ? "\r\n" : d.roll(8) == 0 ? " " : "\n";
    const bool odd_numbers = model % 4 == 1;
    const bool broken = model % 4 == 2;
    static const char *const names[] = {
        "part", "", "facet", "the vertex of it", "endfacet facet normal",
        "facet normal 0 0 1 outer loop vertex 0 0 0 vertex 1 0 0 vertex 0 "
        "1 0 endloop endfacet"};
    auto name = [&]() {
      return std::string(names[model % 4 == 3 ? d.roll(6) : d.roll(2)]);
    };
    std::string text = "solid " + name() + (crlf ? "\r\n" : "\n");
    const int facets = int(d.roll(40));
    for (int i = 0; i < facets; i++) {
      text += stl_facet(&d, gap, odd_numbers, broken);
      if (d.roll(15) == 0) {
        text += "endsolid " + name() + (crlf ? "\r\n" : "\n") + "solid " +
                name() + (crlf ? "\r\n" : "\n");
      }
    }
    switch (d.roll(5)) {
    case 0: break;  // no endsolid
    case 1: text += "endsolid"; break;
    case 2: text += "endsolid " + name() + "  "; break;
    default: text += "endsolid " + name() + (crlf ? "\r\n" : "\n"); break;
    }
    if (broken && d.roll(4) == 0 && text.size() > 40) {
      text.resize(text.size() - 1 - d.roll(40));
    }
    const std::string what = "ASCII STL " + std::to_string(model);
    expect_same(what, text);
    for (long long least : stl_least_parts) {
      parts_of cut(least);
      expect_same(what + " in parts of " + std::to_string(least), text);
    }
  }
  // A solid named with a whole facet, a part cut inside that name, and a
  // facet the plain reading leaves out: the records the parts had filled
  // go to the plain reading, which must find them as if fresh.
  const std::string good =
      "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
      "vertex 0 1 0\nendloop\nendfacet\n";
  std::string named = "solid " + good.substr(0, good.size() - 1) + "\n";
  for (char &c : named) {
    c = c == '\n' ? ' ' : c;
  }
  named.back() = '\n';
  std::string broken = good;
  broken.replace(broken.find("1 0 0"), 5, "1 x 0");
  for (int i = 0; i < 12; i++) {
    named += i == 7 ? broken : good;
  }
  for (long long least : stl_least_parts) {
    parts_of cut(least);
    expect_same("a named solid and a broken facet, in parts of " +
                    std::to_string(least),
                named);
  }
}

// A binary STL of the given facets, each twelve floats (normal, then
// corners), under a header that starts as "solid" does, with the count
// given and tail bytes after the facets.
std::string binary_stl(uint32_t count,
                       const std::vector<std::vector<float>> &facets,
                       size_t tail) {
  std::string s = "solid made by a test";
  s.resize(80, ' ');
  s += ply_bytes(count, 4, false);
  for (const std::vector<float> &f : facets) {
    for (float v : f) {
      uint32_t u;
      std::memcpy(&u, &v, 4);
      s += ply_bytes(u, 4, false);
    }
    s += std::string(2, '\x7f');
  }
  return s + std::string(tail, '\x01');
}

// Binary STL files read in parts of a facet to many, against the plain
// reading: normals of zero, not finite or made of corners far apart,
// coordinates of both zeros (the box keeps the first of a tie) and ones
// that are not finite (the parts leave those to the plain reading), a
// count that disagrees with the size, a cut last facet, bytes past the
// last facet, one facet alone.
TEST(Reference, ReadsBinaryStlInPartsAlike) {
  dice d{50};
  auto facets_of = [&](int n, bool not_finite) {
    std::vector<std::vector<float>> facets;
    for (int i = 0; i < n; i++) {
      std::vector<float> f;
      for (int k = 0; k < 12; k++) {
        const unsigned roll = d.roll(40);
        f.push_back(roll == 0   ? 0.0f
                    : roll == 1 ? -0.0f
                    : roll == 2 ? 3e38f
                    : float(int(d.roll(20001)) - 10000) / 997.0f);
      }
      switch (d.roll(6)) {
      case 0: f[0] = f[1] = f[2] = 0.0f; break;  // made from the corners
      case 1: f[1] = std::nanf(""); break;
      case 2: f[2] = INFINITY; break;
      default: break;
      }
      if (not_finite && d.roll(9) == 0) {
        f[3 + d.roll(9)] = d.roll(2) ? std::nanf("") : -INFINITY;
      }
      facets.push_back(f);
    }
    return facets;
  };
  struct binary_case {
    const char *what;
    int facets;
    int count_change;  // the header's count less the facets
    size_t tail;
    bool not_finite;
  };
  const binary_case cases[] = {
      {"regular", 300, 0, 0, false},
      {"one facet", 1, 0, 0, false},
      {"coordinates not finite", 300, 0, 0, true},
      {"a cut last facet", 300, 1, 31, false},
      {"a count that disagrees", 300, -17, 0, false},
      {"a count that disagrees and part of a facet", 300, 5, 9, false},
      {"bytes past the last facet", 300, 0, 12, false},
  };
  for (const binary_case &c : cases) {
    const std::string text = binary_stl(uint32_t(c.facets + c.count_change),
                                        facets_of(c.facets, c.not_finite),
                                        c.tail);
    expect_same(std::string("binary STL, ") + c.what, text);
    for (long long least : {1, 50, 51, 134, 999, 4000}) {
      parts_of cut(least);
      expect_same(std::string("binary STL, ") + c.what + ", in parts of " +
                      std::to_string(least),
                  text);
    }
  }
  // Parts of more than one stretch of the mapped file (4 MiB), each read,
  // prefaulted and given back a stretch at a time.
  const std::string large = binary_stl(200000, facets_of(200000, false), 0);
  parts_of cut(4 << 20);
  expect_same("binary STL, two parts of two stretches and more", large);
}

// OBJ text filled in parts, against the plain reading: models the parts
// take whole (every corner form, strips, comments and ignored kinds, faces
// before the vertices they name, CRLF, a byte-order mark, no last newline)
// and the same with one line put in that sends the whole file back to the
// plain reading (numbers counted from the end, a vertex line glued to its
// numbers, a number that is not finite, an indented line, an element, a
// face out of range), at its start, middle or end, so the parts that took
// their records first must leave them as the plain reading finds them.
TEST(Reference, ReadsObjInPartsAlike) {
  static const char *const strays[] = {
      "",      "f -1 -2 -3", "v1 2 3",     "v 1 inf 2",     "  f 1 2 3",
      "l 1 2", "f 1 2 999",  "vn 1 nan 0", "f 1/1 2/2 3//3"};
  dice d{4077};
  for (int model = 0; model < 48; model++) {
    const int side = 4 + int(d.roll(9));
    const int form = model % 4;  // v, v/t, v//n, v/t/n
    const bool strips = d.roll(3) == 0;
    const bool before = d.roll(4) == 0;  // faces before their vertices
    const char *end = d.roll(3) == 0 ? "\r\n" : "\n";
    std::vector<std::string> vertices, faces;
    for (int i = 0; i < side * side; i++) {
      vertices.push_back("v " + std::to_string(i % side) + ".25 " +
                         std::to_string(i / side) + " " +
                         std::to_string((i * 7) % 5) + ".5");
      if (form >= 2) {
        vertices.push_back("vn 0 0." + std::to_string(i % 9) + " 1");
      }
      if (d.roll(9) == 0) {
        static const char *const quiet[] = {"# note", "", "vt 0.5 1",
                                            "g part", "usemtl m", "s 1"};
        vertices.push_back(quiet[d.roll(6)]);
      }
    }
    auto corner = [&](int i) {
      std::string c = std::to_string(i + 1);
      return form == 0   ? c
             : form == 1 ? c + "/" + c
             : form == 2 ? c + "//" + c
                         : c + "/" + c + "/" + c;
    };
    for (int y = 0; y + 1 < side; y++) {
      std::string strip = "t";
      for (int x = 0; x + 1 < side; x++) {
        const int a = y * side + x;
        if (strips) {
          strip += " " + corner(a) + " " + corner(a + side);
          if (x % 3 == 2) {
            faces.push_back(strip);
            strip = "q";
          }
        } else {
          faces.push_back("f " + corner(a) + " " + corner(a + 1) + " " +
                          corner(a + side + 1));
          faces.push_back("f " + corner(a) + "\t" + corner(a + side + 1) +
                          "  " + corner(a + side));
        }
      }
      if (strips && strip.size() > 1) {
        faces.push_back(strip);
      }
    }
    std::vector<std::string> lines = before ? faces : vertices;
    for (const std::string &l : before ? vertices : faces) {
      lines.push_back(l);
    }
    const char *stray = model % 2 == 0 ? "" : strays[1 + (model / 2) % 8];
    if (*stray != '\0') {
      const size_t at = d.roll(3) * lines.size() / 2;
      lines.insert(lines.begin() + long(at), stray);
    }
    std::string text = d.roll(8) == 0 ? "\xEF\xBB\xBF" : "";
    for (const std::string &l : lines) {
      text += l + end;
    }
    if (d.roll(3) == 0) {
      text.resize(text.size() - std::strlen(end));
    }
    for (long long least : {1, 2, 5, 17, 200, 1000}) {
      parts_of cut(least);
      expect_same("model " + std::to_string(model) + " in parts of " +
                      std::to_string(least),
                  text);
    }
  }
}

// Binary PLY files read in parts of a vertex to many, against the plain
// reading, in both byte orders: vertices of floats alone and among
// normals, colours and values of other types, both zeros (the box keeps the
// first of a tie), corner lists of either count and number type; and what
// the parts must leave to the plain reading (a vertex number out of range,
// a face of another count, a coordinate that is not finite, an element
// after the faces, a body cut short), or may read past (bytes after the
// faces, an element of none).
TEST(Reference, ReadsBinaryPlyInPartsAlike) {
  struct binary_case {
    const char *what;
    const char *vertex;  // each "type name", in order
    const char *list;    // the corner list's count and number types
    int corners;         // of every face
    int odd;  // 1: a number out of range, 2: a face of 4 corners, 3: a
              // coordinate not finite, 4: an element after the faces, 5:
              // bytes after the faces, 6: the body cut short, 7: an element
              // of none after the faces, 8: the last face of another
              // count
  };
  const binary_case cases[] = {
      {"positions", "float x,float y,float z", "uchar int", 3, 0},
      {"normals", "float x,float y,float z,float nx,float ny,float nz",
       "uchar uint", 3, 0},
      {"colours", "float x,float y,float z,uchar red,uchar green,uchar blue",
       "char int", 3, 0},
      {"other types", "short q,double z,float y,int x,ushort red,"
       "ushort green,ushort blue,char k,uint m,float nx", "uchar int", 4, 0},
      {"a position twice", "float x,float y,float x,float z,float red",
       "char uint", 1, 0},
      {"a number out of range", "float x,float y,float z", "uchar int", 3, 1},
      {"a face of another count", "float x,float y,float z", "uchar int", 3,
       2},
      {"a coordinate not finite", "float x,float y,float z,float nx",
       "uchar int", 3, 3},
      {"an element after the faces", "float x,float y,float z", "uchar int",
       3, 4},
      {"bytes after the faces", "float x,float y,float z", "uchar int", 3, 5},
      {"a body cut short", "float x,float y,float z", "uchar int", 3, 6},
      {"an element of none after", "float x,float y,float z", "uchar int", 3,
       7},
      {"ushort counts", "float x,float y,float z", "ushort int", 3, 0},
      {"the last face of another count", "float x,float y,float z",
       "uchar int", 3, 8},
  };
  const int vertices = 37, faces = 61;
  dice d{25};
  for (const binary_case &c : cases) {
    for (bool big : {false, true}) {
      for (bool negative : {false, true}) {
        auto bytes = [big](uint64_t v, int n) { return ply_bytes(v, n, big); };
        std::string header =
            std::string("ply\nformat ") +
            (big ? "binary_big_endian" : "binary_little_endian") +
            " 1.0\nelement vertex " + std::to_string(vertices) + "\n";
        std::vector<std::string> types;
        for (const char *p = c.vertex; *p != '\0';) {
          const char *comma = std::strchr(p, ',');
          const std::string prop(p, comma != nullptr ? comma : p + std::strlen(p));
          header += "property " + prop + "\n";
          types.push_back(prop.substr(0, prop.find(' ')));
          p = comma != nullptr ? comma + 1 : p + prop.size();
        }
        header += "element face " + std::to_string(faces) +
                  "\nproperty list " + c.list + " vertex_indices\n";
        if (c.odd == 4 || c.odd == 7) {
          header += std::string("element edge ") + (c.odd == 4 ? "1" : "0") +
                    "\nproperty int a\n";
        }
        std::string text = header + "end_header\n";
        for (int v = 0; v < vertices; v++) {
          for (const std::string &type : types) {
            const unsigned roll = d.roll(30);
            float f = roll == 0   ? 0.0f
                      : roll == 1 ? -0.0f
                                  : float(int(d.roll(2001)) - 1000) / 64.0f;
            if (c.odd == 3 && v == 29 && type == "float") {
              f = INFINITY;
            }
            uint32_t u;
            std::memcpy(&u, &f, 4);
            if (type == "float") {
              text += bytes(u, 4);
            } else if (type == "double") {
              double g = f;
              uint64_t w;
              std::memcpy(&w, &g, 8);
              text += bytes(w, 8);
            } else if (type == "short" || type == "ushort") {
              text += bytes(d.roll(65536), 2);
            } else if (type == "int" || type == "uint") {
              text += bytes(uint64_t(int64_t(int(d.roll(2001)) - 1000)), 4);
            } else {
              text += bytes(d.roll(256), 1);
            }
          }
        }
        const int count_bytes = std::strncmp(c.list, "ushort", 6) == 0 ? 2 : 1;
        for (int f = 0; f < faces; f++) {
          const int corners =
              (c.odd == 2 && f == 50) || (c.odd == 8 && f == faces - 1)
                  ? 4
                  : c.corners;
          text += bytes(uint64_t(corners), count_bytes);
          for (int k = 0; k < corners; k++) {
            int64_t v = int64_t(d.roll(vertices));
            if (c.odd == 1 && f == 40 && k == 1) {
              v = negative ? -1 : vertices;
            }
            text += bytes(uint64_t(v) & 0xffffffffu, 4);
          }
        }
        if (c.odd == 4) {
          text += bytes(7, 4);
        } else if (c.odd == 5) {
          text += "\1\2\3";
        } else if (c.odd == 6) {
          text.resize(text.size() - 6);
        }
        const std::string what = std::string("binary PLY, ") + c.what +
                                 (big ? ", big endian" : ", little endian") +
                                 (negative ? ", a number -1" : "");
        expect_same(what, text);
        for (long long least : {1, 100, 400, 100000}) {
          parts_of cut(least);
          expect_same(what + ", in parts of " + std::to_string(least), text);
        }
      }
    }
  }
}

// Every fixture once more, each cut into parts of a few bytes.
TEST(Reference, ReadsEveryFixtureInPartsAlike) {
  for (const char *dir :
       {"models", "tests/hostile/corpus", "fuzz/regressions", "tests/e2e"}) {
    for (const std::string &path :
         files_in(std::string(MESHLARK_SOURCE_DIR) + "/" + dir)) {
      for (long long least : {7, 150}) {
        parts_of cut(least);
        std::string what;
        EXPECT_TRUE(same_as_reference(path.c_str(), &what))
            << path << " in parts of " << least << ": " << what;
      }
    }
  }
}

// The normals in parts by vertex range, each part stepping over the faces
// that reach none of its vertices and taking up strips from faces stepped
// over: small models cut into parts of a face or so, and one large enough
// to be cut by the usual rule.
TEST(Reference, ReadsAlikeInParts) {
  {
    parts_of cut(1);
    grids_alike();
    generated_lines_alike();
    binary_ply_faces_alike();
  }
  const int side = 460;
  std::string text = "ply\nformat binary_little_endian 1.0\nelement vertex " +
                     std::to_string(side * side) +
                     "\nproperty float x\nproperty float y\nproperty float z\n"
                     "element face " + std::to_string(2 * (side - 1) * (side - 1)) +
                     "\nproperty list uchar int vertex_indices\nend_header\n";
  for (int y = 0; y < side; y++) {
    for (int x = 0; x < side; x++) {
      const float xyz[3] = {float(x) / 9, float(y) / 7, float((x * y) % 13) / 5};
      for (float f : xyz) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        text += ply_bytes(u, 4, false);
      }
    }
  }
  for (int y = 0; y + 1 < side; y++) {
    for (int x = 0; x + 1 < side; x++) {
      const int a = y * side + x, b = a + 1, c = a + side + 1, d = a + side;
      const int triangles[2][3] = {{a, b, c}, {a, c, d}};
      for (const auto &t : triangles) {
        text += ply_bytes(3, 1, false);
        for (int corner : t) {
          text += ply_bytes(uint32_t(corner), 4, false);
        }
      }
    }
  }
  expect_same("binary PLY grid", text);
}

}  // namespace
