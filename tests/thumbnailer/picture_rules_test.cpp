// SPDX-License-Identifier: MIT
// The thumbnail's own picture rules, each on a small model made to break
// it: depth, the three-quarter view, any normal length, the centring in
// double precision, the box of what is drawn, shading, and what is drawn
// besides faces.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child.h"
#include "tests/thumbnailer/png_picture.h"
#include "viewer/thumbnail_fit.h"

namespace {

namespace fs = std::filesystem;

class PictureRules : public testing::Test {
protected:
  void SetUp() override {
    std::string dir =
        (fs::temp_directory_path() / "meshlark-picture-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // The thumbnail of the model text, which must succeed; env as run_child
  // takes it.
  png_picture picture(const std::string &name, const std::string &text,
                      int size = 128,
                      const std::vector<std::string> &env = {}) {
    const std::string model = dir_ + "/" + name + ".obj";
    std::ofstream(model, std::ios::binary) << text;
    return picture_of(name, model, size, env);
  }

  // The thumbnail of the model file, which must succeed.
  png_picture picture_of(const std::string &name, const std::string &model,
                         int size, const std::vector<std::string> &env) {
    const std::string out = dir_ + "/" + name + ".png";
    const child_result r = run_child(
        {MESHLARK_THUMBNAILER, "-s", std::to_string(size), model, out}, 60,
        env);
    EXPECT_TRUE(r.exited && r.status == 0) << name << ": " << r.err;
    return read_png(out);
  }

  std::string dir_;
};

// The largest difference of one channel between two pictures of one size.
int largest_difference(const png_picture &a, const png_picture &b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.rgba.size(), b.rgba.size());
  int most = 0;
  for (size_t i = 0; i < std::min(a.rgba.size(), b.rgba.size()); ++i)
    most = std::max(most, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
  return most;
}

// Brightness (Rec. 601 luma) of the drawn pixels, sorted.
std::vector<int> brightness(const png_picture &p) {
  std::vector<int> levels;
  for (size_t i = 0; i < p.rgba.size(); i += 4)
    if (p.rgba[i + 3] != 0)
      levels.push_back(int(std::lround(0.299 * p.rgba[i] +
                                       0.587 * p.rgba[i + 1] +
                                       0.114 * p.rgba[i + 2])));
  std::sort(levels.begin(), levels.end());
  return levels;
}

// A square of half side h about (cx, cy, cz) in the plane across axis
// `across` (0: x, 1: y, 2: z), as two triangles whose vertices are numbered
// from first on; each corner given normal number `normal` when not 0.
std::string square(double cx, double cy, double cz, double h, int across,
                   int first, int normal = 0) {
  std::ostringstream text;
  text.precision(17);
  const double c[3] = {cx, cy, cz};
  const int u = (across + 1) % 3, w = (across + 2) % 3;
  const double corners[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
  for (const auto &k : corners) {
    double p[3] = {c[0], c[1], c[2]};
    p[u] += k[0];
    p[w] += k[1];
    text << "v " << p[0] << " " << p[1] << " " << p[2] << "\n";
  }
  auto corner = [&](int i) {
    std::string s = std::to_string(first + i);
    return normal != 0 ? s + "//" + std::to_string(normal) : s;
  };
  text << "f " << corner(0) << " " << corner(1) << " " << corner(2) << "\n"
       << "f " << corner(0) << " " << corner(2) << " " << corner(3) << "\n";
  return text.str();
}

// A small square in front of a large one, lit at another angle so that the
// two show apart: depth decides what is seen, not the order of the faces.
TEST_F(PictureRules, NearerFaceHidesFartherWhicheverComesFirst) {
  const std::string normals = "vn 0 0 1\nvn 0 1 1\n";
  const std::string large = square(0, 0, 0, 2, 2, 1, 1);
  const std::string small = square(0, 0, 1, 0.5, 2, 5, 2);
  // The vertices keep their numbers; only the faces change places.
  auto faces_of = [](const std::string &s) {
    return s.substr(s.find("f "));
  };
  auto vertices_of = [](const std::string &s) {
    return s.substr(0, s.find("f "));
  };
  const std::string vertices = normals + vertices_of(large) + vertices_of(small);
  const png_picture large_first =
      picture("large_first", vertices + faces_of(large) + faces_of(small));
  const png_picture small_first =
      picture("small_first", vertices + faces_of(small) + faces_of(large));
  EXPECT_EQ(largest_difference(large_first, small_first), 0);
  // Both shades are there: the small square is not painted over.
  const std::vector<int> levels = brightness(large_first);
  ASSERT_FALSE(levels.empty());
  EXPECT_GT(levels.back() - levels.front(), 10);
}

// A flat model seen edge-on from the front, a model far from its origin, one
// with normals of length 12 and one with a vertex that no face uses: each
// gives the picture of its plain twin.
TEST_F(PictureRules, PlaceNormalLengthAndUnusedVerticesChangeNothing) {
  const std::string plain = "vn 0 1 0\n" + square(0, 0, 0, 1, 1, 1, 1);
  const png_picture reference = picture("plain", plain);
  const covered c = coverage(reference);
  // Flat in y, seen edge-on from the front, the square still shows its area.
  EXPECT_GT(c.count, 128 * 128 / 8);
  const struct {
    const char *name;
    std::string text;
  } twins[] = {
      {"far", "vn 0 1 0\n" + square(1e8, 1e8, 1e8, 1, 1, 1, 1)},
      {"long_normals", "vn 0 12 0\n" + square(0, 0, 0, 1, 1, 1, 1)},
      {"unused_vertex", "v 500 -300 900\n" + std::string("vn 0 1 0\n") +
                            square(0, 0, 0, 1, 1, 2, 1)},
  };
  for (const auto &t : twins)
    EXPECT_LE(largest_difference(reference, picture(t.name, t.text)), 1)
        << t.name;
}

// The bundled torus is shaded: its drawn pixels span a wide range of
// brightness, in many levels, not a flat silhouette.
TEST_F(PictureRules, ShadingShowsForm) {
  std::ifstream in(std::string(MESHLARK_MODELS) + "/torus.obj");
  const std::string text(std::istreambuf_iterator<char>(in), {});
  const std::vector<int> levels = brightness(picture("torus", text, 256));
  ASSERT_GT(levels.size(), 1000u);
  const size_t n = levels.size();
  EXPECT_GE(levels[n * 9 / 10] - levels[n / 10], 80);
  std::vector<int> distinct = levels;
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  EXPECT_GE(distinct.size(), 100u);
}

// A file of bare vertex lines is a point cloud: drawn, whole and centred.
TEST_F(PictureRules, BareVerticesAreDrawnAsPoints) {
  std::ostringstream text;
  for (int i = 0; i < 400; ++i) {
    const double a = i * 0.1, b = i * 0.37;
    text << "v " << std::cos(a) * std::cos(b) << " " << std::sin(b) << " "
         << std::sin(a) * std::cos(b) << "\n";
  }
  const png_picture p = picture("cloud", text.str());
  const covered c = coverage(p);
  EXPECT_GT(c.count, 400);
  EXPECT_GE(c.min_x, 2);
  EXPECT_GE(c.min_y, 2);
  EXPECT_LT(c.max_x, 126);
  EXPECT_LT(c.max_y, 126);
  EXPECT_NEAR(c.centre_x(), 64, 4);
  EXPECT_NEAR(c.centre_y(), 64, 4);
}

// A wireframe of line elements and a cloud of point elements each get a
// picture, whole and centred, in the model's colours where its vertex lines
// give them.
TEST_F(PictureRules, LineAndPointElementsAndVertexColoursAreDrawn) {
  std::string cube;
  for (int i = 0; i < 8; ++i)
    cube += "v " + std::to_string(i & 1) + " " + std::to_string(i >> 1 & 1) +
            " " + std::to_string(i >> 2 & 1) + (i == 0 ? " 1 0 0" : "") + "\n";
  const std::string edges = "l 1 2 4 3 1\nl 5 6 8 7 5\nl 1 5\nl 2 6\n"
                            "l 3 7\nl 4 8\n";
  const std::string points = "p 1 2 3 4 5 6 7 8\n";
  for (const auto &[name, text] :
       {std::pair<std::string, std::string>{"wireframe", cube + edges},
        {"points", cube + points}}) {
    const png_picture p = picture(name, text);
    const covered c = coverage(p);
    EXPECT_GT(c.count, 30) << name;
    EXPECT_GE(c.min_x, 1) << name;
    EXPECT_LT(c.max_x, 127) << name;
    EXPECT_NEAR(c.centre_x(), 64, 4) << name;
    EXPECT_NEAR(c.centre_y(), 64, 4) << name;
    EXPECT_GE(std::max(c.across(), c.down()), 100) << name;
    // The first vertex is red: some drawn pixel is red, the others cyan.
    int red = 0;
    for (size_t i = 0; i < p.rgba.size(); i += 4)
      red += p.rgba[i + 3] != 0 && p.rgba[i] > 200 && p.rgba[i + 1] < 50;
    EXPECT_GT(red, 0) << name;
  }
  // A red square is drawn red, lit.
  const png_picture red_square = picture(
      "red", "v 0 0 0 1 0 0\nv 1 0 0 1 0 0\nv 1 1 0 1 0 0\nf 1 2 3\n");
  int red = 0, drawn = 0;
  for (size_t i = 0; i < red_square.rgba.size(); i += 4) {
    drawn += red_square.rgba[i + 3] != 0;
    red += red_square.rgba[i + 3] != 0 &&
           red_square.rgba[i] > 2 * red_square.rgba[i + 1] + 20;
  }
  EXPECT_GT(drawn, 1000);
  EXPECT_EQ(red, drawn);
}

// A strip far longer than one piece of the drawing, and a polygon the
// same: drawn as the same triangles sent as faces of their own.
TEST_F(PictureRules, LongStripsAndPolygonsDrawTheirOwnTriangles) {
  const int columns = 40001;  // 80,000 triangles
  std::ostringstream vertices;
  vertices.precision(17);
  for (int i = 0; i < columns; ++i) {
    const double x = -1 + 2.0 * i / (columns - 1);
    for (int row = 0; row < 2; ++row)
      vertices << "v " << x << " " << 0.3 * row + 0.1 * std::sin(6 * x) << " "
               << 0.2 * std::cos(5 * x) * row << "\n";
  }
  // Strip corner k is vertex k + 1; triangle k joins corners k, k + 1 and
  // k + 2, every second one turned as a strip turns it.
  std::ostringstream strip, strip_faces;
  strip << "t";
  for (int k = 1; k <= 2 * columns; ++k)
    strip << " " << k;
  strip << "\n";
  for (int k = 0; k + 2 < 2 * columns; ++k) {
    const int a = k + 1, b = k + 2, c = k + 3;
    if (k % 2 == 0)
      strip_faces << "f " << a << " " << b << " " << c << "\n";
    else
      strip_faces << "f " << b << " " << a << " " << c << "\n";
  }
  EXPECT_LE(largest_difference(
                picture("strip", vertices.str() + strip.str()),
                picture("strip_faces", vertices.str() + strip_faces.str())),
            1);
  // A polygon of a circle's many corners, continued over "q" lines, and
  // its fan of triangles.
  const int corners = 70000;
  std::ostringstream circle, polygon, fan;
  circle.precision(17);
  for (int i = 0; i < corners; ++i)
    circle << "v " << std::cos(i * 6.283185307179586 / corners) << " "
           << std::sin(i * 6.283185307179586 / corners) << " 0\n";
  polygon << "f 1 2 3\n";
  for (int i = 4; i <= corners; ++i)
    polygon << (i % 1000 == 4 ? "\nq " : " ") << i;
  polygon << "\n";
  for (int i = 2; i < corners; ++i)
    fan << "f 1 " << i << " " << i + 1 << "\n";
  EXPECT_LE(largest_difference(picture("polygon", circle.str() + polygon.str()),
                               picture("fan", circle.str() + fan.str())),
            1);
}

// The faces drawn in parts at once give the picture of the drawing in one
// context, to the bit: each triangle is lit and filled as it is there, and
// where parts drew at one depth the earlier part's pixel is kept, as the
// depth test keeps the first. Each model here is cut into parts of a few
// faces: two squares in one place in two colours, a near square drawn in
// the first part or the last, strips cut where a share would end inside
// one, and the sample models with normals of their own.
TEST_F(PictureRules, FacesDrawnInPartsGiveThePictureDrawnInOne) {
  const std::string normals = "vn 0 0 1\nvn 0 1 1\n";
  auto coloured = [](const std::string &squares, const char *rgb) {
    std::string text;
    std::istringstream lines(squares);
    for (std::string line; std::getline(lines, line);)
      text += line + (line[0] == 'v' ? std::string(" ") + rgb : "") + "\n";
    return text;
  };
  const std::string red = coloured(square(0, 0, 0, 1, 2, 1, 1), "1 0 0");
  const std::string blue = coloured(square(0, 0, 0, 1, 2, 5, 2), "0 0 1");
  const std::string large = square(0, 0, 0, 2, 2, 1, 1);
  const std::string small = square(0, 0, 1, 0.5, 2, 5, 2);
  // Strips of four triangles over two rows of vertices 1-10 and 11-20,
  // continued on "q" lines.
  std::ostringstream strips;
  for (int i = 0; i < 10; ++i)
    strips << "v " << i * 0.2 - 1 << " 0 " << 0.1 * (i % 3) << "\nv "
           << i * 0.2 - 1 << " 0.5 0\n";
  strips << "vn 0 0 1\nvn 0 1 1\nvn 1 0 1\n";
  for (int s = 0; s < 3; ++s) {
    const int n = 1 + (s % 3);
    strips << "t " << 2 * s + 1 << "//" << n << " " << 2 * s + 2 << "//" << n
           << " " << 2 * s + 3 << "//" << n << "\nq " << 2 * s + 4 << "//"
           << n << " " << 2 * s + 5 << "//" << n << "\nq " << 2 * s + 6
           << "//" << n << "\n";
  }
  const struct {
    const char *name;
    std::string text;
    const char *parts;
  } cases[] = {
      {"same_place", normals + red + blue, "2"},
      {"same_place_three", normals + red + blue, "3"},
      {"near_first", normals + small + large, "2"},
      {"near_last", normals + large + small, "3"},
      {"strips", strips.str(), "2"},
      {"strips_many", strips.str(), "7"},
  };
  for (const auto &c : cases) {
    const png_picture one = picture(std::string(c.name) + "_one", c.text, 128,
                                    {"MESHLARK_THUMBNAIL_PARTS=1"});
    const png_picture parts =
        picture(c.name, c.text, 128,
                {std::string("MESHLARK_THUMBNAIL_PARTS=") + c.parts});
    EXPECT_EQ(largest_difference(one, parts), 0) << c.name;
  }
  const png_picture red_alone = picture("red_alone", normals + red);
  const png_picture split = picture("red_blue", normals + red + blue, 128,
                                    {"MESHLARK_THUMBNAIL_PARTS=2"});
  EXPECT_EQ(largest_difference(red_alone, split), 0) << "the first kept";
  // The view is worked out in as many shares, also for the faces drawn by
  // vertices (no normals in the file) and for a cloud of points.
  for (const char *sample :
       {"gear.stl", "bracket.stl", "globe.obj", "torus.obj", "cloud.ply"}) {
    const std::string model = std::string(MESHLARK_MODELS) + "/" + sample;
    EXPECT_EQ(largest_difference(
                  picture_of("one", model, 256, {"MESHLARK_THUMBNAIL_PARTS=1"}),
                  picture_of("parts", model, 256,
                             {"MESHLARK_THUMBNAIL_PARTS=5"})),
              0)
        << sample;
  }
}

// An STL model stands on its z axis, as that format has it; the same box
// in an OBJ file stands on y and lies along z.
TEST_F(PictureRules, StlModelsStandOnTheirZAxis) {
  const double h[3] = {0.5, 0.5, 3};
  std::ostringstream stl, obj;
  stl << "solid tall\n";
  auto corner = [&](int i, std::ostream &out) {
    out << (i & 1 ? h[0] : -h[0]) << " " << (i & 2 ? h[1] : -h[1]) << " "
        << (i & 4 ? h[2] : -h[2]);
  };
  const int quads[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4},
                           {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
  for (const auto &q : quads)
    for (const int *t : {q, q + 1}) {
      const int tri[3] = {q[0], t == q ? q[1] : q[2], t == q ? q[2] : q[3]};
      stl << "facet normal 0 0 0\nouter loop\n";
      for (int i : tri) {
        stl << "vertex ";
        corner(i, stl);
        stl << "\n";
      }
      stl << "endloop\nendfacet\n";
    }
  stl << "endsolid tall\n";
  for (int i = 0; i < 8; ++i) {
    obj << "v ";
    corner(i, obj);
    obj << "\n";
  }
  for (const auto &q : quads)
    obj << "f " << q[0] + 1 << " " << q[1] + 1 << " " << q[2] + 1 << " "
        << q[3] + 1 << "\n";
  const covered standing = coverage(picture("tall_stl", stl.str()));
  const covered lying = coverage(picture("tall_obj", obj.str()));
  EXPECT_GT(standing.down(), 2 * standing.across());
  EXPECT_LT(lying.down(), 2 * lying.across());
}

// The fit itself: every corner of a box lands within the picture, with z up
// as with y up, and a tall model stands tall either way.
TEST(ThumbnailFit, BoxCornersLandInsideWithEitherUpAxis) {
  const double boxes[][6] = {
      {1, -1, 1, -1, 1, -1},    {1e8 + 1, 1e8 - 1, 3, 1, 0, 0},
      {1e300, -1e300, 1, 0, 0, 0}, {1e-200, 0, 1e-200, 0, 1e-200, 0},
      {0, 0, 0, 0, 0, 0},      {1, -1, 10, -10, 1, -1},
  };
  for (const auto &box : boxes)
    for (up_axis up : {UP_Y, UP_Z}) {
      thumbnail_fit fit;
      ASSERT_TRUE(fit_thumbnail(box, up, &fit)) << box[0];
      for (int i = 0; i < 8; ++i) {
        double p[3];
        fit_point(fit, box[i & 1 ? 0 : 1], box[i & 2 ? 2 : 3],
                  box[i & 4 ? 4 : 5], p);
        EXPECT_LE(std::fabs(p[0]), 0.9 + 1e-9) << box[0];
        EXPECT_LE(std::fabs(p[1]), 0.9 + 1e-9) << box[0];
        EXPECT_LE(std::fabs(p[2]), fit.depth) << box[0];
      }
    }
  // Tall along y with y up, tall along z with z up.
  const double tall_y[6] = {1, -1, 10, -10, 1, -1};
  const double tall_z[6] = {1, -1, 1, -1, 10, -10};
  thumbnail_fit fy, fz;
  ASSERT_TRUE(fit_thumbnail(tall_y, UP_Y, &fy));
  ASSERT_TRUE(fit_thumbnail(tall_z, UP_Z, &fz));
  double top_y[3], top_z[3];
  fit_point(fy, 0, 10, 0, top_y);
  fit_point(fz, 0, 0, 10, top_z);
  EXPECT_GT(top_y[1], 0.8);
  EXPECT_GT(top_z[1], 0.8);
  EXPECT_LT(std::fabs(top_y[0]), 1e-9);
  EXPECT_LT(std::fabs(top_z[0]), 1e-9);
  const double not_finite[6] = {HUGE_VAL, 0, 1, 0, 1, 0};
  thumbnail_fit unused;
  EXPECT_FALSE(fit_thumbnail(not_finite, UP_Y, &unused));
}

}  // namespace
