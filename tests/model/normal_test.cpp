// SPDX-License-Identifier: MIT
// Vertex normal generation: triangle normals, strip order, repeated corners,
// area weighting and scaling to unit length.
#include "normals/normal.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

vert_struct cross(vert_struct a, vert_struct b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

vert_struct minus(vert_struct a, vert_struct b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// The normal the generator should give triangle (p1, p2, p3).
vert_struct triangle(vert_struct p1, vert_struct p2, vert_struct p3) {
  return cross(minus(p2, p1), minus(p3, p1));
}

vert_struct unit(vert_struct v) {
  double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return {v.x / l, v.y / l, v.z / l};
}

void expect_near(vert_struct got, vert_struct want, const char *what) {
  EXPECT_NEAR(got.x, want.x, 1e-12) << what;
  EXPECT_NEAR(got.y, want.y, 1e-12) << what;
  EXPECT_NEAR(got.z, want.z, 1e-12) << what;
}

// Eight corners in general position, so that every triangle of them has a
// normal of its own.
const vert_struct points[8] = {{0, 0, 0},       {1, 0, 0.5},    {0.2, 1, 0},
                               {1.5, 1.2, 1},   {0.3, 2, 0.7},  {2, 2.5, 0.1},
                               {0.9, 3.1, 1.3}, {2.7, 3.3, 0.4}};

// A normal array of eight entries; made, it resets the process-wide strip.
struct strip {
  std::vector<vert_struct> normals = std::vector<vert_struct>(8);

  strip() {
    initialize_normal(normals.data(), 8);
    normal_triangle(-1, 0, 0, 0, normals.data());
  }
  void feed(std::initializer_list<int> ids) {
    for (int id : ids) {
      normal_triangle(id, points[id].x, points[id].y, points[id].z,
                      normals.data());
    }
  }
  void reset() { normal_triangle(-1, 0, 0, 0, normals.data()); }
};

TEST(GetNormal, IsTheCrossProductOfTheEdgesFromTheFirstPoint) {
  double x, y, z;
  get_normal(0, 0, 0, 2, 0, 0, 0, 3, 0, &x, &y, &z);
  EXPECT_EQ(x, 0.0);
  EXPECT_EQ(y, 0.0);
  EXPECT_EQ(z, 6.0);  // counter-clockwise: +z, twice the area
  get_normal(0, 0, 0, 0, 3, 0, 2, 0, 0, &x, &y, &z);
  EXPECT_EQ(z, -6.0);
  for (int i = 0; i + 2 < 8; i++) {
    get_normal(points[i].x, points[i].y, points[i].z, points[i + 1].x,
               points[i + 1].y, points[i + 1].z, points[i + 2].x,
               points[i + 2].y, points[i + 2].z, &x, &y, &z);
    expect_near({x, y, z}, triangle(points[i], points[i + 1], points[i + 2]),
                "triangle");
  }
  get_normal(1, 1, 1, 2, 2, 2, 3, 3, 3, &x, &y, &z);  // collinear
  EXPECT_EQ(x * x + y * y + z * z, 0.0);
}

// A sequence of corners after a reset, the triangles each corner receives,
// and the strip state it leaves (checked by the triangles two more corners
// form).
struct sequence_case {
  const char *name;
  std::vector<int> corners;
  std::map<int, std::vector<std::vector<int>>> received;
  int last0, last1, index;
};

void PrintTo(const sequence_case &c, std::ostream *os) { *os << c.name; }

class WorkedSequence : public testing::TestWithParam<sequence_case> {};

TEST_P(WorkedSequence, AddsTheStripTriangles) {
  const sequence_case &c = GetParam();
  strip s;
  for (int id : c.corners) {
    s.feed({id});
  }
  for (int id = 0; id < 8; id++) {
    vert_struct want = {0, 0, 0};
    auto it = c.received.find(id);
    if (it != c.received.end()) {
      for (const auto &t : it->second) {
        vert_struct n = triangle(points[t[0]], points[t[1]], points[t[2]]);
        want = {want.x + n.x, want.y + n.y, want.z + n.z};
      }
    }
    expect_near(s.normals[id], want, c.name);
  }
  // The next corner forms (slot 0, slot 1, new) and replaces slot index.
  s.feed({6});
  vert_struct n6 = triangle(points[c.last0], points[c.last1], points[6]);
  expect_near(s.normals[6], n6, "next corner");
  s.feed({7});
  int slot0 = c.index == 0 ? 6 : c.last0;
  int slot1 = c.index == 0 ? c.last1 : 6;
  expect_near(s.normals[7], triangle(points[slot0], points[slot1], points[7]),
              "corner after it");
}

enum { a, b, c_, d, e };

// A row a case: its name, the corners fed, the triangles each corner
// received, and the two slots and the index the strip is left with.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Strips, WorkedSequence,
    testing::Values(
        sequence_case{"quad", {a, b, c_, d},
                      {{a, {{a, b, c_}}}, {b, {{a, b, c_}}}, {c_, {{a, b, c_}}},
                       {d, {{c_, b, d}}}},
                      c_, d, 0},
        sequence_case{"five-strip", {0, 1, 2, 3, 4},
                      {{0, {{0, 1, 2}}}, {1, {{0, 1, 2}}}, {2, {{0, 1, 2}}},
                       {3, {{2, 1, 3}}}, {4, {{2, 3, 4}}}},
                      4, 3, 1},
        sequence_case{"repeated corner", {0, 1, 2, 2, 3, 4},
                      {{0, {{0, 1, 2}}}, {1, {{0, 1, 2}}}, {2, {{0, 1, 2}}},
                       {3, {{2, 1, 3}}}, {4, {{3, 1, 4}}}},
                      3, 4, 0},
        // The first triangle (a, a, b) is degenerate and adds zero.
        sequence_case{"doubled first corner", {a, a, b, c_},
                      {{c_, {{b, a, c_}}}},
                      b, c_, 0},
        sequence_case{"two corners", {a, b}, {}, a, b, 0}),
    [](const testing::TestParamInfo<sequence_case> &param) {
      std::string n = param.param.name;
      for (char &ch : n) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) {
          ch = '_';
        }
      }
      return n;
    });
// clang-format on

TEST(Strip, ContinuationWithoutResetCarriesOn) {
  strip one;
  one.feed({0, 1, 2, 3, 4});
  strip two;
  two.feed({0, 1, 2});
  two.feed({3, 4});  // a "q" line: no reset
  for (int i = 0; i < 8; i++) {
    expect_near(one.normals[i], two.normals[i], "continued strip");
  }
  // A one-corner continuation after a strip forms one triangle.
  strip three;
  three.feed({0, 1, 2});
  three.feed({3});
  expect_near(three.normals[3], triangle(points[2], points[1], points[3]),
              "one-corner continuation");
}

TEST(Strip, ResetStartsOver) {
  strip s;
  s.feed({0, 1, 2});
  s.reset();
  s.feed({3, 4});
  s.reset();
  s.feed({5});
  for (int i = 3; i < 6; i++) {
    expect_near(s.normals[i], {0, 0, 0}, "short strips add nothing");
  }
}

// Planar polygons fed as strips: the triangles completed by the fourth,
// sixth, ... corner face the other way, so those corners point backwards.
TEST(Strip, PlanarPolygonsAndStrips) {
  const vert_struct square[5] = {
      {0, 0, 0}, {1, 0, 0}, {1.5, 1, 0}, {0.5, 1.8, 0}, {-0.5, 1, 0}};
  std::vector<vert_struct> normals(5);
  auto feed = [&](std::initializer_list<int> ids) {
    initialize_normal(normals.data(), 5);
    normal_triangle(-1, 0, 0, 0, normals.data());
    for (int id : ids) {
      normal_triangle(id, square[id].x, square[id].y, square[id].z,
                      normals.data());
    }
    normalize(normals.data(), 5);
  };
  const vert_struct up = {0, 0, 1}, down = {0, 0, -1};
  feed({0, 1, 2});
  for (int i = 0; i < 3; i++) {
    expect_near(normals[i], up, "triangle");
  }
  feed({0, 1, 2, 3});
  expect_near(normals[0], up, "quad a");
  expect_near(normals[2], up, "quad c");
  expect_near(normals[3], down, "quad d");
  feed({0, 1, 2, 3, 4});
  expect_near(normals[3], down, "pentagon d");
  expect_near(normals[4], up, "pentagon e");
  // The same five points in strip order: every triangle faces one way when
  // drawn as a strip, and so do all five normals.
  const vert_struct band[5] = {
      {0, 1, 0}, {0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {2, 1, 0}};
  initialize_normal(normals.data(), 5);
  normal_triangle(-1, 0, 0, 0, normals.data());
  for (int i = 0; i < 5; i++) {
    normal_triangle(i, band[i].x, band[i].y, band[i].z, normals.data());
  }
  normalize(normals.data(), 5);
  for (int i = 0; i < 5; i++) {
    expect_near(normals[i], up, "strip");
  }
}

TEST(Strip, LargerTrianglesWeighMore) {
  // Vertex 0 is shared by a large triangle facing +z and a small one
  // facing +x.
  const vert_struct p[5] = {
      {0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0, 1, 0}, {0, 0, 1}};
  std::vector<vert_struct> normals(5);
  initialize_normal(normals.data(), 5);
  for (auto tri : {std::vector<int>{0, 1, 2}, std::vector<int>{0, 3, 4}}) {
    normal_triangle(-1, 0, 0, 0, normals.data());
    for (int id : tri) {
      normal_triangle(id, p[id].x, p[id].y, p[id].z, normals.data());
    }
  }
  normalize(normals.data(), 5);
  expect_near(normals[0], unit({1, 0, 16}), "area weighted");
}

TEST(Normalize, ScalesToUnitLengthAndKeepsZero) {
  std::vector<vert_struct> v = {
      {3, 0, 4},        {0, 0, 0},   {1e300, 1e300, 0}, {1e-200, 0, 0},
      {INFINITY, 0, 0}, {NAN, 1, 1}, {7, 7, 7}};
  normalize(v.data(), 6);
  expect_near(v[0], {0.6, 0, 0.8}, "ordinary");
  expect_near(v[1], {0, 0, 0}, "zero stays zero");
  expect_near(v[2], unit({1, 1, 0}), "too large to square");
  expect_near(v[3], {1, 0, 0}, "too small to square");
  expect_near(v[4], {0, 0, 0}, "no finite direction");
  expect_near(v[5], {0, 0, 0}, "not a number");
  expect_near(v[6], {7, 7, 7}, "past the count");
  initialize_normal(v.data(), 6);
  for (int i = 0; i < 6; i++) {
    expect_near(v[i], {0, 0, 0}, "initialized");
  }
  expect_near(v[6], {7, 7, 7}, "past the count");
}

}  // namespace

namespace {

// A face at a time or a corner at a time, the sums come out the same, bit
// for bit, after every face: faces of none to six corners (many triangles),
// after resets and as continuations, with corners repeated within a face and
// across faces; the reset done at once or deferred to the face's feeding.
TEST(Strip, FacesFedWholeAddUpAsCornerByCorner) {
  struct face {
    bool reset;
    std::vector<int> ids;
  };
  std::vector<face> faces;
  unsigned seed = 12345;
  auto next = [&](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int f = 0; f < 4000; f++) {
    face one{next(4) != 0, {}};
    unsigned count = next(3) == 0 ? 3 : next(7);
    for (unsigned c = 0; c < count; c++) {
      // Now and then a corner repeats the one before: the strip turns.
      one.ids.push_back(c > 0 && next(5) == 0 ? one.ids.back() : int(next(8)));
    }
    faces.push_back(one);
  }
  std::vector<vert_struct> vertices(points, points + 8);
  std::vector<std::vector<vert_struct>> after;  // the sums after each face
  std::vector<vert_struct> sums(8);
  initialize_normal(sums.data(), 8);
  normal_triangle(-1, 0, 0, 0, sums.data());
  for (const face &f : faces) {
    if (f.reset)
      normal_triangle(-1, 0, 0, 0, sums.data());
    for (int id : f.ids)
      normal_triangle(id, points[id].x, points[id].y, points[id].z,
                      sums.data());
    after.push_back(sums);
  }
  // The resets told at once or deferred into the feeding; and, deferred,
  // with the faces that continue a strip fed corner by corner, as the
  // reference reader feeds a line the fast path leaves to it.
  enum feeding { reset_at_once, reset_deferred, continued_by_corners };
  for (feeding how : {reset_at_once, reset_deferred, continued_by_corners}) {
    initialize_normal(sums.data(), 8);
    normal_triangle(-1, 0, 0, 0, sums.data());
    for (size_t i = 0; i < faces.size(); i++) {
      const face &f = faces[i];
      std::vector<vert_struct *> pairs;
      for (int id : f.ids) {
        pairs.push_back(&sums[size_t(id)]);
        pairs.push_back(&vertices[size_t(id)]);
      }
      int count = int(f.ids.size());
      if (f.reset && how != reset_at_once) {
        normal_defer_reset();
        normal_pairs(pairs.data(), count, vertices.data(), sums.data());
      } else if (!f.reset && how == continued_by_corners) {
        for (int id : f.ids)
          normal_triangle(id, points[id].x, points[id].y, points[id].z,
                          sums.data());
      } else {
        if (f.reset)
          normal_triangle(-1, 0, 0, 0, sums.data());
        normal_pairs(pairs.data(), count, vertices.data(), sums.data());
      }
      for (int v = 0; v < 8; v++) {
        ASSERT_EQ(sums[v].x, after[i][v].x)
            << "face " << i << " entry " << v << " feeding " << how;
        ASSERT_EQ(sums[v].y, after[i][v].y)
            << "face " << i << " entry " << v << " feeding " << how;
        ASSERT_EQ(sums[v].z, after[i][v].z)
            << "face " << i << " entry " << v << " feeding " << how;
      }
    }
  }
}

}  // namespace

namespace {

// Each entry is scaled on its own: a whole array comes out bit for bit as
// its entries one at a time, ordinary ones next to ones too large or too
// small to square, zero or not finite, at even and odd places, in arrays
// of even and odd length.
TEST(Normalize, WholeArrayEqualsEntryByEntry) {
  const vert_struct odd[] = {{0, 0, 0},           {1e300, -1e300, 2},
                             {1e-200, 0, 3e-201}, {INFINITY, 0, 0},
                             {NAN, 1, 1},         {-0.0, 0, 0}};
  unsigned seed = 99;
  auto next = [&](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int count : {1, 2, 7, 64, 301}) {
    std::vector<vert_struct> v(size_t(count) + 1);
    for (vert_struct &e : v) {
      if (next(4) == 0) {
        e = odd[next(6)];
      } else {
        e = {int(next(2001)) / 7.0 - 140, int(next(2001)) / 3.0 - 300,
             int(next(2001)) / 11.0};
      }
    }
    std::vector<vert_struct> alone = v;
    normalize(v.data(), count);
    for (int i = 0; i < count; i++) {
      normalize(&alone[size_t(i)], 1);
    }
    for (size_t i = 0; i < v.size(); i++) {
      // Compared as bits: NaN entries would never compare equal.
      EXPECT_EQ(std::memcmp(&v[i], &alone[i], sizeof(vert_struct)), 0)
          << "count " << count << " entry " << i;
    }
  }
}

}  // namespace
