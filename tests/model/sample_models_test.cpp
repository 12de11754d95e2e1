// SPDX-License-Identifier: MIT
// The bundled sample models: each reads cleanly in its corner form, its
// normals point outward, and the closed ones are written far to near, as
// the viewer (which draws without a depth test) needs for its start view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "model/obj_reader/reader_tools.h"
#include "model_file.h"

namespace {

class SampleModel : public testing::Test {
protected:
  void TearDown() override { free_models(); }
  loaded load(const char *name) {
    loaded l = load_path(std::string(MESHLARK_MODELS_DIR "/") + name);
    EXPECT_EQ(l.status, READ_OK) << name;
    EXPECT_EQ(l.m.warnings, 0) << l.messages;
    return l;
  }
};

double dot(const vert_struct &a, const vert_struct &b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

vert_struct centre(const face_struct &f) {
  vert_struct c = {0, 0, 0};
  int k = f.num / 2;
  for (int i = 1; i < f.num; i += 2) {
    c.x += f.index[i]->x / k;
    c.y += f.index[i]->y / k;
    c.z += f.index[i]->z / k;
  }
  return c;
}

// Every corner's normal is a unit vector on the outer side, as told by
// outward(corner vertex, face centre, normal).
template <class Outward>
void expect_outward(const model_records &m, Outward outward) {
  for (int i = 0; i < m.num_faces; i++) {
    const face_struct &f = m.faces[i];
    ASSERT_GE(f.num, 2) << "face " << i;
    vert_struct c = centre(f);
    for (int k = 0; k < f.num; k += 2) {
      const vert_struct &n = *f.index[k];
      EXPECT_NEAR(dot(n, n), 1.0, 1e-4) << "face " << i;
      EXPECT_TRUE(outward(*f.index[k + 1], c, n)) << "face " << i;
    }
  }
}

void expect_far_to_near(const model_records &m) {
  for (int i = 1; i < m.num_faces; i++) {
    EXPECT_LE(centre(m.faces[i - 1]).z, centre(m.faces[i]).z + 1e-4) << i;
  }
}

void expect_centred(const loaded &l) {
  EXPECT_NEAR(l.xmax, -l.xmin, 1e-3);
  EXPECT_NEAR(l.ymax, -l.ymin, 1e-3);
  EXPECT_LT(l.zmax - l.zmin, 1.5 * (l.xmax - l.xmin));
}

TEST_F(SampleModel, CubeHasGivenNormals) {
  loaded l = load("cube.obj");
  EXPECT_EQ(l.m.num_nvert, 6);
  EXPECT_EQ(l.m.normals, 6);
  ASSERT_EQ(l.m.num_faces, 6);
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(l.m.faces[i].num, 8);
  }
  // Convex about the origin: the outer side is away from it.
  expect_outward(l.m, [](const vert_struct &, const vert_struct &c,
                         const vert_struct &n) { return dot(c, n) > 0.5; });
  expect_far_to_near(l.m);
  expect_centred(l);
}

// Generated normals of a closed mesh point outward when the direction from
// the face's centre to the mesh's core would: for the torus the core is its
// centre circle, so the vertex normal must agree with the face's winding.
TEST_F(SampleModel, TorusGetsOutwardGeneratedNormals) {
  loaded l = load("torus.obj");
  EXPECT_EQ(l.m.num_nvert, 0);
  EXPECT_EQ(l.m.normals, 1);
  ASSERT_GT(l.m.num_faces, 100);
  for (int i = 0; i < l.m.num_faces; i++) {
    const face_struct &f = l.m.faces[i];
    ASSERT_EQ(f.num, 6);
    const vert_struct &a = *f.index[1], &b = *f.index[3], &c = *f.index[5];
    vert_struct e1 = {b.x - a.x, b.y - a.y, b.z - a.z};
    vert_struct e2 = {c.x - a.x, c.y - a.y, c.z - a.z};
    vert_struct wound = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z,
                         e1.x * e2.y - e1.y * e2.x};
    for (int k = 0; k < 6; k += 2) {
      EXPECT_GT(dot(*f.index[k], wound), 0.0) << "face " << i;
    }
  }
  // The winding itself is outward: the enclosed volume is positive.
  double volume = 0;
  for (int i = 0; i < l.m.num_faces; i++) {
    const face_struct &f = l.m.faces[i];
    const vert_struct &a = *f.index[1], &b = *f.index[3], &c = *f.index[5];
    volume += (a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) +
               a.z * (b.x * c.y - b.y * c.x)) /
              6;
  }
  EXPECT_GT(volume, 0.5);
  expect_far_to_near(l.m);
  expect_centred(l);
}

TEST_F(SampleModel, RibbonIsStripsCarriedOnByContinuations) {
  loaded l = load("ribbon.obj");
  EXPECT_EQ(l.m.normals, 1);
  int strips = 0, continuations = 0;
  for (int i = 0; i < l.m.num_faces; i++) {
    strips += l.m.faces[i].tri_strip == 1;
    continuations += l.m.faces[i].tri_strip == 2;
  }
  EXPECT_EQ(strips, 3);
  EXPECT_GT(continuations, 3);
  EXPECT_EQ(l.m.faces[0].tri_strip, 1);
  // Every generated normal faces the start view.
  expect_outward(l.m, [](const vert_struct &, const vert_struct &,
                         const vert_struct &n) { return n.z > 0.2; });
  expect_centred(l);
}

TEST_F(SampleModel, GlobeHasTextureAndNormalNumbers) {
  loaded l = load("globe.obj");
  EXPECT_GT(l.m.num_nvert, 0);
  EXPECT_EQ(l.m.normals, l.m.num_nvert);
  expect_outward(l.m, [](const vert_struct &v, const vert_struct &,
                         const vert_struct &n) { return dot(v, n) > 0; });
  expect_far_to_near(l.m);
  expect_centred(l);
}

}  // namespace

namespace {

// The signed volume the faces (polygons, as fans) enclose: positive when
// they wind outward.
double volume_of(const model_records &m) {
  double volume = 0;
  for (int i = 0; i < m.num_faces; i++) {
    const face_struct &f = m.faces[i];
    const vert_struct &a = *f.index[1];
    for (int k = 5; k < f.num; k += 2) {
      const vert_struct &b = *f.index[k - 2], &c = *f.index[k];
      volume += (a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) +
                 a.z * (b.x * c.y - b.y * c.x)) /
                6;
    }
  }
  return volume;
}

// The normal of a face as its first three corners wind.
vert_struct winding(const face_struct &f) {
  const vert_struct &a = *f.index[1], &b = *f.index[3], &c = *f.index[5];
  vert_struct e1 = {b.x - a.x, b.y - a.y, b.z - a.z};
  vert_struct e2 = {c.x - a.x, c.y - a.y, c.z - a.z};
  return {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z,
          e1.x * e2.y - e1.y * e2.x};
}

// Every corner's normal is a unit vector on the side the face winds to.
void expect_normals_follow_winding(const model_records &m) {
  for (int i = 0; i < m.num_faces; i++) {
    const face_struct &f = m.faces[i];
    ASSERT_GE(f.num, 6) << "face " << i;
    vert_struct w = winding(f);
    for (int k = 0; k < f.num; k += 2) {
      EXPECT_NEAR(dot(*f.index[k], *f.index[k]), 1.0, 1e-4) << "face " << i;
      EXPECT_GT(dot(*f.index[k], w), 0.0) << "face " << i;
    }
  }
}

// The STL parts stand on z, as printers take them: closed, wound outward,
// their facet normals given, unit and outward.
TEST_F(SampleModel, StlPartsAreClosedWithTheirFacetNormals) {
  for (const char *name : {"bracket.stl", "gear.stl"}) {
    loaded l = load(name);
    EXPECT_EQ(l.m.up_axis, 2) << name;
    EXPECT_EQ(l.m.num_nvert, l.m.num_faces) << name;
    EXPECT_EQ(l.m.num_vert, 3 * l.m.num_faces) << name;
    expect_normals_follow_winding(l.m);
    EXPECT_GT(volume_of(l.m), 0.3) << name;
    expect_far_to_near(l.m);
    expect_centred(l);
  }
}

TEST_F(SampleModel, DomeHasItsOwnNormals) {
  loaded l = load("dome.ply");
  EXPECT_EQ(l.m.up_axis, 1);
  EXPECT_EQ(l.m.num_nvert, l.m.num_vert);
  EXPECT_EQ(l.m.normals, l.m.num_vert);
  expect_normals_follow_winding(l.m);
  expect_far_to_near(l.m);
  expect_centred(l);
}

TEST_F(SampleModel, HillsHaveColoursAndGeneratedNormals) {
  loaded l = load("hills.ply");
  EXPECT_EQ(l.m.num_nvert, 0);
  EXPECT_EQ(l.m.normals, 1);
  ASSERT_NE(l.m.vertex_colours, nullptr);
  float lowest = 1, highest = 0;
  for (int i = 0; i < 3 * l.m.num_vert; i++) {
    lowest = std::min(lowest, l.m.vertex_colours[i]);
    highest = std::max(highest, l.m.vertex_colours[i]);
  }
  EXPECT_GT(lowest, 0.1f);
  EXPECT_LE(highest, 1.0f);
  EXPECT_GT(highest - lowest, 0.5f);
  expect_normals_follow_winding(l.m);
  expect_far_to_near(l.m);
  expect_centred(l);
}

TEST_F(SampleModel, CloudIsPointsWithoutFaces) {
  loaded l = load("cloud.ply");
  EXPECT_EQ(l.m.num_vert, 600);
  EXPECT_EQ(l.m.num_faces, 0);
  EXPECT_EQ(l.messages, "meshlark: " MESHLARK_MODELS_DIR
                        "/cloud.ply: nothing to draw: a point cloud of 600 "
                        "points, no faces\n");
}

// Every machine reads the same bits: a digest of each sample's records
// (the values every face's entries point at, in order, the box and the
// counts) against the one x86-64 gives. The cross stage runs this on
// arm64, s390x (big-endian) and i386 (x87).
uint64_t digest_of(const loaded &l) {
  uint64_t h = 14695981039346656037u;
  auto mix = [&h](uint64_t v) {
    for (int i = 0; i < 8; i++) {
      h = (h ^ ((v >> (8 * i)) & 0xff)) * 1099511628211u;
    }
  };
  auto mix_double = [&mix](double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    mix(bits);
  };
  mix(uint64_t(l.m.num_faces));
  mix(uint64_t(l.m.num_vert));
  mix(uint64_t(l.m.normals));
  for (int i = 0; i < l.m.num_faces; i++) {
    const face_struct &f = l.m.faces[i];
    mix(uint64_t(f.tri_strip) << 32 | uint32_t(f.num));
    for (int k = 0; k < f.num; k++) {
      mix_double(f.index[k]->x);
      mix_double(f.index[k]->y);
      mix_double(f.index[k]->z);
    }
  }
  for (int i = 0; i < l.m.num_vert; i++) {
    mix_double(l.m.vertices[i].x);
    mix_double(l.m.vertices[i].y);
    mix_double(l.m.vertices[i].z);
  }
  for (const double *b = &l.xmax; b <= &l.zmin; b++) {
    mix_double(*b);
  }
  return h;
}

TEST_F(SampleModel, EveryMachineReadsTheSameBits) {
  const struct {
    const char *name;
    uint64_t digest;
  } samples[] = {
      {"bracket.stl", 7433435108033784236u},
      {"gear.stl", 6441905055728701419u},
      {"dome.ply", 11868293995456687332u},
      {"hills.ply", 10640659572951026584u},
      {"cloud.ply", 2744574664652710764u},
      {"cube.obj", 12132309565545244153u},
      {"torus.obj", 3490468067114433664u},
      {"ribbon.obj", 8910435399243236936u},
      {"globe.obj", 15624560612122083063u},
  };
  for (const auto &s : samples) {
    loaded l = load_path(std::string(MESHLARK_MODELS_DIR "/") + s.name);
    ASSERT_EQ(l.status, READ_OK) << s.name;
    EXPECT_EQ(digest_of(l), s.digest) << s.name;
  }
}

}  // namespace
