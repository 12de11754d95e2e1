// SPDX-License-Identifier: MIT
// The batched drawing against the per-face one: the real program built both
// ways draws the same models under one Xvfb, and the windows must agree
// pixel for pixel, at the start and after turns by the arrow keys.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/session.h"

namespace {

namespace fs = std::filesystem;

// How the faces of a generated grid are laid out.
enum class Layout {
  triangles,  // two "f" triangles a cell
  quads,      // one "f" quad a cell
  strips,     // one "t" strip a row, going on in "q" lines
  // Row by row in turn: triangles; quads; a triangle made a quad by a "q"
  // line, or a triangle with an empty "q" line after it; a strip. It opens
  // with a "q" line that continues nothing and has an empty "f" line.
  mixed,
};

struct Grid {
  const char *name;
  Layout layout;
  // Corner form: "v" (normals generated, the pair layout), "vt" (texture
  // numbers and no normal lines: the vertex-only layout), "vn" (normal lines).
  const char *form;
};

const Grid kGrids[] = {
    {"triangles_v", Layout::triangles, "v"},
    {"triangles_vt", Layout::triangles, "vt"},
    {"triangles_vn", Layout::triangles, "vn"},
    {"quads_v", Layout::quads, "v"},
    {"quads_vt", Layout::quads, "vt"},
    {"strips_v", Layout::strips, "v"},
    {"mixed_v", Layout::mixed, "v"},
    {"mixed_vt", Layout::mixed, "vt"},
    {"mixed_vn", Layout::mixed, "vn"},
};

// A point of a waved sheet, whose shading changes across it, with the lines
// its corner form needs.
void write_vertex(FILE *out, const std::string &form, double x, double y) {
  const double z = 0.3 * std::sin(3.0 * x) * std::cos(2.0 * y);
  std::fprintf(out, "v %.6f %.6f %.6f\n", x, y, z);
  if (form == "vt")
    std::fprintf(out, "vt %.6f %.6f\n", 0.5 * (x + 1), 0.5 * (y + 1));
  if (form == "vn") {
    const double dx = 0.9 * std::cos(3.0 * x) * std::cos(2.0 * y);
    const double dy = -0.6 * std::sin(3.0 * x) * std::sin(2.0 * y);
    const double len = std::sqrt(dx * dx + dy * dy + 1.0);
    std::fprintf(out, "vn %.6f %.6f %.6f\n", -dx / len, -dy / len, 1.0 / len);
  }
}

std::string corner_of(const std::string &form, int v) {
  if (form == "vt")
    return std::to_string(v) + "/" + std::to_string(v);
  if (form == "vn")
    return std::to_string(v) + "//" + std::to_string(v);
  return std::to_string(v);
}

// A waved sheet of k x k vertices, wide enough to fill the window.
void write_grid(const Grid &g, const std::string &path) {
  const int k = 24;
  FILE *out = std::fopen(path.c_str(), "w");
  ASSERT_NE(out, nullptr) << path;
  const std::string form = g.form;
  for (int j = 0; j < k; ++j)
    for (int i = 0; i < k; ++i)
      write_vertex(out, form, -1.0 + 2.0 * i / (k - 1),
                   -1.0 + 2.0 * j / (k - 1));
  auto corner = [&](int v) { return corner_of(form, v); };
  auto line = [&](const char *kind, std::initializer_list<int> corners) {
    std::string s = kind;
    for (int v : corners)
      s += " " + corner(v);
    std::fprintf(out, "%s\n", s.c_str());
  };
  if (g.layout == Layout::mixed) {
    line("q", {1, 2, k + 2});
    line("f", {});
  }
  for (int j = 0; j + 1 < k; ++j) {
    Layout row = g.layout;
    if (row == Layout::mixed)
      row = j % 4 == 1 ? Layout::quads : j % 4 == 3 ? Layout::strips : row;
    if (row == Layout::strips) {
      // (i, j+1), (i, j), (i+1, j+1), ... seven corners a line.
      std::string s;
      for (int c = 0; c < 2 * k; ++c) {
        if (c % 7 == 0)
          s += c == 0 ? "t" : "\nq";
        const int v = (c % 2 == 0 ? (j + 1) * k : j * k) + c / 2 + 1;
        s += " " + corner(v);
      }
      std::fprintf(out, "%s\n", s.c_str());
      continue;
    }
    for (int i = 0; i + 1 < k; ++i) {
      const int a = j * k + i + 1, b = a + 1, c = a + k + 1, d = a + k;
      if (row == Layout::quads) {
        line("f", {a, b, c, d});
      } else if (row == Layout::triangles || j % 4 == 0) {
        line("f", {a, b, c});
        line("f", {a, c, d});
      } else if (i % 2 == 0) {
        line("f", {a, b, c});
        line("q", {d});
      } else {
        line("f", {a, b, c});
        line("q", {});
        line("f", {a, c, d});
      }
    }
  }
  std::fclose(out);
}

// A strip or a polygon longer than the longest stretch between two looks, so
// that every frame sends it in pieces, as one line or going on in "q" lines:
// a strip snaking row by row over a waved sheet of 370 x 370 vertices (rows
// joined by two repeated corners), or a waved disc of 280,000 corners.
struct Long {
  const char *name;
  bool strip;
  bool in_q_lines;
  const char *form;
};

const Long kLongs[] = {
    {"long_strip_v", true, false, "v"},
    {"long_strip_q_vt", true, true, "vt"},
    {"long_polygon_v", false, false, "v"},
    {"long_polygon_q_vt", false, true, "vt"},
};

void write_long(const Long &l, const std::string &path) {
  FILE *out = std::fopen(path.c_str(), "w");
  ASSERT_NE(out, nullptr) << path;
  std::vector<int> corners;
  if (l.strip) {
    const int k = 370;
    for (int j = 0; j < k; ++j)
      for (int i = 0; i < k; ++i)
        write_vertex(out, l.form, -1.0 + 2.0 * i / (k - 1),
                     -1.0 + 2.0 * j / (k - 1));
    for (int j = 0; j + 1 < k; ++j) {
      if (j > 0) {
        corners.push_back(corners.back());
        corners.push_back((j + 1) * k + 1);
      }
      for (int i = 0; i < k; ++i) {
        corners.push_back((j + 1) * k + i + 1);
        corners.push_back(j * k + i + 1);
      }
    }
  } else {
    const int m = 280000;
    for (int c = 0; c < m; ++c) {
      const double a = 2.0 * M_PI * c / m;
      write_vertex(out, l.form, std::cos(a), std::sin(a));
      corners.push_back(c + 1);
    }
  }
  std::fputs(l.strip ? "t" : "f", out);
  for (size_t c = 0; c < corners.size(); ++c) {
    if (l.in_q_lines && c >= 3 && c % 5 == 3)
      std::fputs("\nq", out);
    std::fprintf(out, " %s", corner_of(l.form, corners[c]).c_str());
  }
  std::fputs("\n", out);
  std::fclose(out);
}

// The models: the sample models, then the generated grids and long
// primitives by name.
std::vector<std::string> model_names() {
  std::vector<std::string> names;
  // Each sample of every format that has faces (the point cloud has none),
  // by its stem and extension.
  for (const auto &entry : fs::directory_iterator(MESHLARK_MODELS)) {
    const std::string ext = entry.path().extension().string();
    if ((ext == ".obj" || ext == ".stl" || ext == ".ply") &&
        entry.path().filename() != "cloud.ply")
      names.push_back(entry.path().stem().string() + "_" + ext.substr(1));
  }
  std::sort(names.begin(), names.end());
  for (const Grid &g : kGrids)
    names.push_back(std::string("grid_") + g.name);
  for (const Long &l : kLongs)
    names.push_back(l.name);
  return names;
}

// How two pictures of the same view differ.
struct Differences {
  int pixels = 0;    // pixels that differ at all
  int coverage = 0;  // pixels lit in one picture and background in the other
  int most = 0;      // the largest difference of one channel
};

Differences compare(const Picture &a, const Picture &b) {
  Differences d;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    if (a.pixels[i] == b.pixels[i])
      continue;
    ++d.pixels;
    if (a.pixels[i] == 0 || b.pixels[i] == 0)
      ++d.coverage;
    for (int shift : {0, 8, 16}) {
      const int c = int((a.pixels[i] >> shift) & 0xff) -
                    int((b.pixels[i] >> shift) & 0xff);
      d.most = std::max(d.most, std::abs(c));
    }
  }
  return d;
}

class Drawings : public ::testing::TestWithParam<std::string> {
protected:
  void SetUp() override {
    xvfb_ = std::make_unique<Xvfb>();
    ASSERT_TRUE(xvfb_->ok()) << "Xvfb did not start";
    screen_ = std::make_unique<XClient>(xvfb_->name());
    ASSERT_TRUE(screen_->ok());
    std::string dir =
        (fs::temp_directory_path() / "meshlark-drawing-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    dir_ = dir;
  }

  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // The model file of the test's parameter.
  std::string model() {
    const std::string name = GetParam();
    for (const Grid &g : kGrids) {
      if (name != std::string("grid_") + g.name)
        continue;
      const std::string path = dir_ + "/" + name + ".obj";
      write_grid(g, path);
      return path;
    }
    for (const Long &l : kLongs) {
      if (name != l.name)
        continue;
      const std::string path = dir_ + "/" + name + ".obj";
      write_long(l, path);
      return path;
    }
    std::string file = name;
    file[file.rfind('_')] = '.';
    return std::string(MESHLARK_MODELS) + "/" + file;
  }

  // The program's window at the start and after each of a few turns: down
  // and up about x, then about y, with the yaw's sideways swing.
  std::vector<Picture> views(const char *binary, const std::string &path) {
    std::vector<Picture> out;
    Program program(xvfb_->name(), {binary, path});
    const Window w = screen_->find("Meshlark", 10000);
    EXPECT_NE(w, 0u) << binary << ": " << program.err();
    if (w == 0)
      return out;
    EXPECT_EQ(program.wait_lines(1, 10000), 1u) << program.err();
    out.push_back(screen_->settled(w));
    screen_->move(w, 5, 5);
    size_t lines = 1;
    for (KeySym turn : {XK_Down, XK_Down, XK_Down, XK_Up, XK_Right, XK_Right}) {
      screen_->tap(turn);
      EXPECT_EQ(program.wait_lines(++lines, 10000), lines) << binary;
      if (turn != XK_Down)
        out.push_back(screen_->settled(w));
    }
    return out;
  }

  // Waits until no window of an ended program is left to be found.
  void until_gone() {
    for (int i = 0; i < 100 && screen_->find("Meshlark", 0) != 0; ++i)
      sleep_ms(20);
  }

  std::unique_ptr<Xvfb> xvfb_;
  std::unique_ptr<XClient> screen_;
  std::string dir_;
};

TEST_P(Drawings, BatchedAndPerFacePicturesAreTheSame) {
  const std::string path = model();
  const std::vector<Picture> per_face = views(MESHLARK_PER_FACE_BINARY, path);
  until_gone();
  const std::vector<Picture> batched = views(MESHLARK_BINARY, path);
  ASSERT_EQ(per_face.size(), batched.size());
  ASSERT_FALSE(batched.empty());
  for (size_t v = 0; v < batched.size(); ++v) {
    ASSERT_EQ(batched[v].pixels.size(), per_face[v].pixels.size());
    EXPECT_GT(measure(batched[v]).count, 1000)
        << "view " << v << " shows the model";
    const Differences d = compare(batched[v], per_face[v]);
    // Mesa sets up a three-corner polygon and a triangle of the same corners
    // by different roads, and a colour may then round the other way in the
    // last bit: tolerated, and told. What is drawn where must not change.
    EXPECT_EQ(d.coverage, 0)
        << "view " << v << ": " << d.pixels << " pixels differ";
    EXPECT_LE(d.most, 1) << "view " << v << ": " << d.pixels
                         << " pixels differ";
    if (d.pixels != 0) {
      std::printf("%s view %zu: %d pixels differ, by at most %d level\n",
                  GetParam().c_str(), v, d.pixels, d.most);
      if (d.coverage != 0 || d.most > 1) {
        save_ppm(batched[v],
                 GetParam() + "-" + std::to_string(v) + "-batched.ppm");
        save_ppm(per_face[v],
                 GetParam() + "-" + std::to_string(v) + "-per-face.ppm");
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Models, Drawings, ::testing::ValuesIn(model_names()),
                         [](const auto &param) { return param.param; });

}  // namespace
