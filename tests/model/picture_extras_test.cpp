// SPDX-License-Identifier: MIT
// What readings keep for a thumbnail when asked: the line and point
// elements as vertex pointers and the vertices' own colours; nothing of it
// when not asked, and no change to the records the viewer draws.
#include <gtest/gtest.h>

#include <string>

#include "model/obj_reader/reader_tools.h"
#include "tests/model/model_file.h"

namespace {

class PictureExtras : public testing::Test {
protected:
  void SetUp() override { set_picture_extras(true); }
  void TearDown() override {
    set_picture_extras(false);
    set_record_limit(0);
  }
};

TEST_F(PictureExtras, ElementsAreKeptAsVertexPointers) {
  const loaded l = load_text("v 0 0 0\nv 1 0 0\nv 1 1 0\n"
                             "l 1 2/1 -1\n"  // a texture number read past
                             "p 3 9 2 # a number out of the list dropped\n"
                             "lod 1\n"      // not an element
                             "l 7\n"        // nothing left: no record
                             "f 1 2 3\n");
  ASSERT_EQ(l.status, READ_OK) << l.messages;
  ASSERT_EQ(l.m.num_lines, 1);
  ASSERT_EQ(l.m.lines[0].num, 3);
  EXPECT_EQ(l.m.lines[0].index[0], &l.m.vertices[0]);
  EXPECT_EQ(l.m.lines[0].index[1], &l.m.vertices[1]);
  EXPECT_EQ(l.m.lines[0].index[2], &l.m.vertices[2]);
  ASSERT_EQ(l.m.num_points, 1);
  ASSERT_EQ(l.m.points[0].num, 2);
  EXPECT_EQ(l.m.points[0].index[0], &l.m.vertices[2]);
  EXPECT_EQ(l.m.points[0].index[1], &l.m.vertices[1]);
  EXPECT_EQ(l.m.vertex_colours, nullptr);
  EXPECT_EQ(l.m.num_faces, 1);
}

TEST_F(PictureExtras, ColoursWhenTheFirstVertexLineHasOne) {
  const loaded l = load_text("v 0 0 0 1 0.5 0\nv 1 0 0\nv 1 1 0 0 0 1\n");
  ASSERT_EQ(l.status, READ_OK) << l.messages;
  ASSERT_NE(l.m.vertex_colours, nullptr);
  EXPECT_EQ(l.m.vertex_colours[0], 1.0f);
  EXPECT_EQ(l.m.vertex_colours[1], 0.5f);
  EXPECT_EQ(l.m.vertex_colours[2], 0.0f);
  EXPECT_LT(l.m.vertex_colours[3], 0.0f);  // the second vertex has none
  EXPECT_EQ(l.m.vertex_colours[8], 1.0f);
  EXPECT_EQ(load_text("v 0 0 0\nv 1 0 0 1 1 1\n").m.vertex_colours, nullptr);
}

TEST_F(PictureExtras, ElementsAreHeldToTheRecordLimit) {
  std::string text = "v 0 0 0\n";
  for (int i = 0; i < 2000; ++i)
    text += "p 1 1 1 1 1 1 1 1 1 1\n";
  set_record_limit(64 << 10);
  const loaded l = load_text(text);
  EXPECT_EQ(l.status, READ_TOO_LARGE);
  EXPECT_NE(l.messages.find("line and point elements need more than"),
            std::string::npos)
      << l.messages;
}

TEST(PictureExtrasOff, NothingIsKeptUnlessAsked) {
  const loaded l = load_text("v 0 0 0 1 0 0\nv 1 0 0\nl 1 2\np 1\n");
  ASSERT_EQ(l.status, READ_OK);
  EXPECT_EQ(l.m.lines, nullptr);
  EXPECT_EQ(l.m.points, nullptr);
  EXPECT_EQ(l.m.vertex_colours, nullptr);
}

}  // namespace
