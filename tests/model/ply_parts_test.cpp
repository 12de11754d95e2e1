// SPDX-License-Identifier: MIT
// The parts path of the ASCII PLY body: which bodies it takes, cut however
// small, and what it writes; the rest it leaves, records untouched. That it
// writes what the plain reading would is the reference test's.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/obj_reader/reader_tools.h"
#include "model/ply/ply.h"
#include "normals/work_in_parts.h"

#if MESHLARK_FAST_PATHS
namespace {

struct parts_reading {
  std::vector<vert_struct> vertices, nvertices;
  std::vector<face_struct> faces;
  corner_arena arena;
  double box[6];
  bool taken;
};

// Reads body, of vertices x, y, z and faces, with parts of least bytes.
parts_reading read_in_parts(const std::string &body, int vertices, int faces,
                            long long least) {
  static const ply_text_property xyz[3] = {{0, false}, {1, false}, {2, false}};
  parts_reading r;
  r.vertices.resize(size_t(vertices));
  r.nvertices.resize(size_t(vertices));
  r.faces.resize(size_t(faces));
  start_arena(&r.arena);
  init_bounding_box(&r.box[0], &r.box[1], &r.box[2], &r.box[3], &r.box[4],
                    &r.box[5]);
  ply_text_room room = {};
  room.body = body.data();
  room.end = body.data() + body.size();
  room.limit = room.end;
  room.property = xyz;
  room.properties = 3;
  room.num_vert = vertices;
  room.num_faces = faces;
  room.vertices = r.vertices.data();
  room.nvertices = r.nvertices.data();
  room.faces = r.faces.data();
  room.arena = &r.arena;
  room.box = r.box;
  set_least_part_for_tests(least);
  r.taken = read_ply_text_parts(room);
  set_least_part_for_tests(0);
  return r;
}

bool untouched(const parts_reading &r) {
  for (const vert_struct &v : r.vertices) {
    if (v.x != 0.0 || v.y != 0.0 || v.z != 0.0) {
      return false;
    }
  }
  for (const face_struct &f : r.faces) {
    if (f.num != 0 || f.index != nullptr) {
      return false;
    }
  }
  // Nothing carved, so the plain reading carves from the same place.
  const size_t carved =
      r.arena.carved_before + (r.arena.block_size - r.arena.left);
  return carved == 0 && r.box[0] == -r.box[1];  // the box still empty
}

TEST(PlyParts, TakesBodiesOfOneItemALine) {
  const std::string vertices = "0 0 0\n1 0 0.5\n0 1 -0.25\n";
  const struct {
    const char *name;
    std::string body;
    bool taken;
  } rows[] = {
      {"a body", vertices + "3 0 1 2\n3 2 1 0\n", true},
      {"CRLF, no last line end", "0 0 0\r\n1 0 0.5\r\n0 1 -0.25\r\n3 0 1 2\r\n"
                                 "3 2 1 0",
       true},
      {"blank lines after", vertices + "3 0 1 2\n3 2 1 0\n\n \r\n", true},
      {"words after", vertices + "3 0 1 2\n3 2 1 0\nx\n7 7", true},
      {"a word after on the last line", vertices + "3 0 1 2\n3 2 1 0 x\n",
       false},
      {"a face across lines", vertices + "3 0 1\n2\n3 2 1 0\n", false},
      {"a face short", vertices + "3 0 1\n3 2 1 0\n", false},
      {"a face long", vertices + "3 0 1 2 0\n3 2 1 0\n", false},
      {"out of range", vertices + "3 0 1 3\n3 2 1 0\n", false},
      {"a signed number", vertices + "3 0 +1 2\n3 2 1 0\n", false},
      {"a count of 0", vertices + "0\n3 2 1 0\n", false},
      {"too few lines", vertices + "3 0 1 2\n", false},
      {"a blank line among", vertices + "\n3 0 1 2\n3 2 1 0\n", false},
      {"not finite", "0 0 0\n1 0 inf\n0 1 -0.25\n3 0 1 2\n3 2 1 0\n", false},
      {"two values", "0 0 0\n1 0\n0 1 -0.25\n3 0 1 2\n3 2 1 0\n", false},
      {"long numbers, tabs, a long line",
       vertices + "3\t000000000 1\t2\n3 2          1                   0\n",
       true},
      {"a line feed inside", vertices + "3 0 1 2\n3 2 1\n0\n", false},
  };
  // After the body, white space that is read past but lets the faces be
  // read as lines that lie well within the text.
  const std::string tails[] = {"", "\n" + std::string(64, ' ')};
  for (const auto &row : rows) {
    for (int k = 0; k < 6; k++) {
      const long long least = k % 3 == 0 ? 1 : k % 3 == 1 ? 4 : 1000;
      const std::string &tail = tails[k / 3];
      parts_reading r = read_in_parts(row.body + tail, 3, 2, least);
      const std::string name = std::string(row.name) + ", parts of " +
                               std::to_string(least) +
                               (tail.empty() ? "" : ", blanks after");
      EXPECT_EQ(r.taken, row.taken) << name;
      if (!r.taken) {
        EXPECT_TRUE(untouched(r)) << name;
        continue;
      }
      EXPECT_EQ(r.vertices[1].x, 1.0);
      EXPECT_EQ(r.vertices[2].z, -0.25);
      ASSERT_EQ(r.faces[1].num, 6) << name;
      EXPECT_EQ(r.faces[1].tri_strip, 0);
      // Pairs of normal and position, the corners in the line's order.
      EXPECT_EQ(r.faces[1].index[0], &r.nvertices[2]);
      EXPECT_EQ(r.faces[1].index[1], &r.vertices[2]);
      EXPECT_EQ(r.faces[1].index[5], &r.vertices[0]);
      EXPECT_EQ(r.faces[0].index + 6, r.faces[1].index);
      const double box[6] = {1.0, 0.0, 1.0, 0.0, 0.5, -0.25};
      for (int b = 0; b < 6; b++) {
        EXPECT_EQ(r.box[b], box[b]) << name << ", box " << b;
      }
    }
  }
}

}  // namespace
#endif
