// SPDX-License-Identifier: MIT
// One face line into one record: the corner forms, the resolution of the
// numbers, the layouts, the form flags and the faces that are left empty.
#include "model/obj_grammar/face_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "model/obj_reader/reader_tools.h"
#include "model_file.h"
#include "normals/normal.h"

namespace {

// Ten vertices and, for a file with normal lines, six normals; the context
// reads as if every vertex line came before the face lines.
struct model {
  std::vector<vert_struct> vertices;
  std::vector<vert_struct> nvertices;
  face_context ctx;
};

void prepare(model *m, int num_vert, int num_nvert) {
  m->vertices.assign(num_vert > 0 ? num_vert : 1, vert_struct{0, 0, 0});
  for (int i = 0; i < num_vert; i++) {
    m->vertices[i] = {double(i), double(i * i % 7), double(i % 3)};
  }
  int normals = num_nvert > 0 ? num_nvert : num_vert;
  m->nvertices.assign(normals > 0 ? normals : 1, vert_struct{0, 0, 0});
  start_face_context(&m->ctx, m->vertices.data(), num_vert, m->nvertices.data(),
                     num_nvert);
  m->ctx.vertices_read = num_vert;
}

// The first num entries of a face, each as V3 (vertex entry 3) or N3
// (normal entry 3), separated by blanks.
std::string entries(const face_struct &f, const model &m) {
  std::string s;
  for (int i = 0; i < f.num; i++) {
    const vert_struct *p = f.index[i];
    if (!s.empty()) {
      s += ' ';
    }
    if (p >= m.vertices.data() && p < m.vertices.data() + m.vertices.size()) {
      s += "V" + std::to_string(p - m.vertices.data());
    } else if (p >= m.nvertices.data() &&
               p < m.nvertices.data() + m.nvertices.size()) {
      s += "N" + std::to_string(p - m.nvertices.data());
    } else {
      s += "?";
    }
  }
  return s;
}

face_issue read_line(const std::string &line, face_struct *f, model *m) {
  return read_face_line(line.data(), line.data() + line.size(), f, &m->ctx);
}

// The same line inside a longer text, as the reader gives it: the memory
// after its end may be looked at, and digits and slashes there must not be
// taken as part of it.
face_issue read_line_in_text(const std::string &line, face_struct *f,
                             model *m) {
  std::string text = line + "12/3/4 5//6 7" + std::string(100, '8');
  m->ctx.text_limit = text.data() + text.size();
  face_issue issue =
      read_face_line(text.data(), text.data() + line.size(), f, &m->ctx);
  m->ctx.text_limit = nullptr;
  return issue;
}

struct face_case {
  const char *line;
  int num_nvert;  // 0: a file without normal lines
  int tri_strip;
  const char *entries;
  face_issue_kind issue;
  int texture;  // the form flag the normals flag depends on
};

void PrintTo(const face_case &c, std::ostream *os) {
  *os << shown(c.line) << (c.num_nvert > 0 ? " with normals" : "");
}

class FaceLine : public testing::TestWithParam<face_case> {
protected:
  void TearDown() override { free_models(); }
};

TEST_P(FaceLine, GivesItsEntries) {
  const face_case &c = GetParam();
  for (bool in_text : {false, true}) {
    SCOPED_TRACE(in_text ? "inside a text" : "alone");
    model m;
    prepare(&m, 10, c.num_nvert);
    face_struct f = {-1, -1, nullptr, nullptr};
    face_issue issue =
        in_text ? read_line_in_text(c.line, &f, &m) : read_line(c.line, &f, &m);
    EXPECT_EQ(issue.kind, c.issue);
    EXPECT_EQ(f.tri_strip, c.tri_strip);
    EXPECT_EQ(entries(f, m), c.entries);
    EXPECT_EQ(m.ctx.texture, c.texture);
    if (f.num == 0) {
      EXPECT_EQ(f.index, nullptr);
    }
    free_models();
  }
}

const face_case forms[] = {
    // The four forms, with and without normal lines.
    {"f 1 2 3", 0, 0, "N0 V0 N1 V1 N2 V2", FACE_FINE, 0},
    {"f 1 2 3", 6, 0, "N0 V0 N0 V1 N0 V2", FACE_FINE, 0},
    {"t 1 2 3 4 5", 0, 1, "N0 V0 N1 V1 N2 V2 N3 V3 N4 V4", FACE_FINE, 0},
    {"q 6 7 8", 0, 2, "N5 V5 N6 V6 N7 V7", FACE_FINE, 0},
    {"f 1/1 2/2 3/3", 0, 0, "V0 V1 V2", FACE_FINE, 1},
    {"f 1/1 2/2 3/3", 6, 0, "N0 V0 N0 V1 N0 V2", FACE_FINE, 1},
    {"f 1//4 2//5 3//6", 6, 0, "N3 V0 N4 V1 N5 V2", FACE_FINE, 0},
    {"f 1/7/4 2/8/5 3/9/6", 6, 0, "N3 V0 N4 V1 N5 V2", FACE_FINE, 1},
    {"f 1/2/3", 6, 0, "N2 V0", FACE_FINE, 1},
    {"f -1/-2/-3 -2/-1/-1", 6, 0, "N3 V9 N5 V8", FACE_FINE, 1},
    // Numbers count from 1; 0 and negatives from the end of the whole list.
    {"f 3 -1 -2 0", 0, 0, "N2 V2 N9 V9 N8 V8 N9 V9", FACE_FINE, 0},
    {"f 10 -10", 0, 0, "N9 V9 N0 V0", FACE_FINE, 0},
    {"f 00000010 000000002 3//2", 6, 0, "", FACE_MIXED_FORMS, 0},
    {"f 00000010 000000002", 6, 0, "N0 V9 N0 V1", FACE_FINE, 0},
    // Texture numbers index nothing and are never checked.
    {"f 1/99999999999/1 2/-40/2", 6, 0, "N0 V0 N1 V1", FACE_FINE, 1},
    // Any white space separates corners; a corner without digits is
    // stepped over.
    {"f\t1\t2\t3", 0, 0, "N0 V0 N1 V1 N2 V2", FACE_FINE, 0},
    {"f 1 2 3\r", 0, 0, "N0 V0 N1 V1 N2 V2", FACE_FINE, 0},
    {"f 1  \v 2 \f 3   ", 0, 0, "N0 V0 N1 V1 N2 V2", FACE_FINE, 0},
    {"f 1 2 3 # 4", 0, 0, "N0 V0 N1 V1 N2 V2 N3 V3", FACE_FINE, 0},
    {"f - 1 -- 2 / 3", 0, 0, "N0 V0 N1 V1 N2 V2", FACE_FINE, 0},
    {"f1 2 3", 0, 0, "N0 V0 N1 V1 N2 V2", FACE_FINE, 0},
    {"texture 1 2", 0, 1, "N0 V0 N1 V1", FACE_FINE, 0},
    {"f", 0, 0, "", FACE_FINE, 0},
    {"q # nothing here", 0, 2, "", FACE_FINE, 0},
    // Normal numbers in a file without normal lines are read past.
    {"f 1//4 2//5 3//6", 0, 0, "N0 V0 N1 V1 N2 V2", FACE_NORMALS_IGNORED, 0},
    {"f 1/1/99 2/2/99 3/3/99", 0, 0, "V0 V1 V2", FACE_NORMALS_IGNORED, 1},
};
INSTANTIATE_TEST_SUITE_P(Forms, FaceLine, testing::ValuesIn(forms));

const face_case emptied[] = {
    // Corners of none of the four forms, or not of the first one's.
    {"f 1.0 2 3", 0, 0, "", FACE_BAD_CORNER, 0},
    {"f 1a2 2 3", 0, 0, "", FACE_BAD_CORNER, 0},
    {"f //1 2 3", 0, 0, "", FACE_BAD_CORNER, 0},
    {"f 1/2/3/4 2/3/4/5", 6, 0, "", FACE_BAD_CORNER, 0},
    {"f 1// 2// 3//", 6, 0, "", FACE_BAD_CORNER, 0},
    {"f 1/ 2/ 3/", 0, 0, "", FACE_BAD_CORNER, 0},
    // A slash with white space after it, among corners that look whole.
    {"f 1/ 2 3/4", 0, 0, "", FACE_BAD_CORNER, 0},
    {"f 1/2/ 3 4/5/6", 6, 0, "", FACE_BAD_CORNER, 0},
    {"f +1 +2 +3", 0, 0, "", FACE_BAD_CORNER, 0},
    {"f 1 2 3 #4", 0, 0, "", FACE_BAD_CORNER, 0},
    {"f 1 /2 3", 0, 0, "", FACE_BAD_CORNER, 0},
    {"f 1//2 2//3//4", 6, 0, "", FACE_BAD_CORNER, 0},
    {"f 1/2/3 2/3 4/5/6", 6, 0, "", FACE_MIXED_FORMS, 1},
    {"f 1/2 3 4", 0, 0, "", FACE_MIXED_FORMS, 1},
    {"f 1 2/2 3", 0, 0, "", FACE_MIXED_FORMS, 0},
    {"t 1//1 2/2/2", 6, 1, "", FACE_MIXED_FORMS, 0},
    // Numbers outside their list, in every direction.
    {"f 1 2 11", 0, 0, "", FACE_VERTEX_OUT_OF_RANGE, 0},
    {"f 1 2 -11", 0, 0, "", FACE_VERTEX_OUT_OF_RANGE, 0},
    {"f 1 2 2147483648", 0, 0, "", FACE_VERTEX_OUT_OF_RANGE, 0},
    {"f 1 2 99999999999999999999999", 0, 0, "", FACE_VERTEX_OUT_OF_RANGE, 0},
    {"f 1 2 -2147483648", 0, 0, "", FACE_VERTEX_OUT_OF_RANGE, 0},
    {"f 1//1 2//7 3//1", 6, 0, "", FACE_NORMAL_OUT_OF_RANGE, 0},
    {"f 1/1/-7 2/1/1 3/1/1", 6, 0, "", FACE_NORMAL_OUT_OF_RANGE, 1},
    {"q 1 2 11", 0, 2, "", FACE_VERTEX_OUT_OF_RANGE, 0},
};
INSTANTIATE_TEST_SUITE_P(Emptied, FaceLine, testing::ValuesIn(emptied));

class FaceLineState : public testing::Test {
protected:
  void TearDown() override { free_models(); }
};

TEST_F(FaceLineState, AnyNumberIsOutOfRangeInAnEmptyList) {
  model m;
  prepare(&m, 0, 0);
  for (const char *line : {"f 1 2 3", "f 0", "f -1"}) {
    face_struct f;
    EXPECT_EQ(read_line(line, &f, &m).kind, FACE_VERTEX_OUT_OF_RANGE) << line;
    EXPECT_EQ(f.num, 0);
  }
  model no_normals;
  prepare(&no_normals, 3, 0);
  face_struct f;
  // Normal numbers without normal lines are not checked at all.
  EXPECT_EQ(read_line("f 1//9 2//9 3//9", &f, &no_normals).kind,
            FACE_NORMALS_IGNORED);
  EXPECT_EQ(f.num, 6);
}

TEST_F(FaceLineState, IssueNamesTheNumberOrCorner) {
  model m;
  prepare(&m, 10, 6);
  face_struct f;
  const struct {
    std::string line, named;
  } cases[] = {{"f 1//2 12//3 3//4", "12"},
               {"f 1//2 2//3 3//-9", "-9"},
               {"f 1//2 2.5//3 3//4", "2.5//3"},
               {"f 1//2 2/3/4 3//4", "2/3/4"}};
  for (const auto &c : cases) {
    face_issue issue = read_line(c.line, &f, &m);
    EXPECT_EQ(std::string(issue.text, issue.length), c.named) << c.line;
  }
}

TEST_F(FaceLineState, FlagsFollowTheLastLine) {
  model m;
  prepare(&m, 10, 6);
  face_struct f;
  read_line("f 1/2/3 2/3/4", &f, &m);
  EXPECT_EQ(m.ctx.texture, 1);
  EXPECT_EQ(m.ctx.normal_and_texture, 1);
  EXPECT_EQ(m.ctx.normal, 0);
  read_line("f 1//3 2//4", &f, &m);
  EXPECT_EQ(m.ctx.texture, 0);
  EXPECT_EQ(m.ctx.normal_and_texture, 0);
  EXPECT_EQ(m.ctx.normal, 1);
  // An emptied line keeps the flags of its first corner.
  read_line("f 1/2 2/3 30/4", &f, &m);
  EXPECT_EQ(m.ctx.texture, 1);
  read_line("f", &f, &m);
  EXPECT_EQ(m.ctx.texture, 0);
}

TEST_F(FaceLineState, LongLinesKeepEveryCorner) {
  model m;
  prepare(&m, 10, 0);
  std::string line = "t";
  std::string expected;
  for (int i = 0; i < 5000; i++) {
    line += " " + std::to_string(i % 10 + 1);
    expected += (i ? " N" : "N") + std::to_string(i % 10) + " V" +
                std::to_string(i % 10);
  }
  face_struct f;
  EXPECT_EQ(read_line(line, &f, &m).kind, FACE_FINE);
  EXPECT_EQ(f.num, 10000);
  EXPECT_EQ(entries(f, m), expected);
}

// An "f" or "t" line that feeds nothing, emptied or with texture numbers,
// still starts a new strip by the time it has been read: corners fed right
// after it, by a "q" line or directly, only fill the cache and add nothing.
// Read alone and inside a longer text, so both the fast and the checked
// readings are seen.
TEST_F(FaceLineState, LineThatFeedsNothingStillResetsTheStrip) {
  for (bool in_text : {false, true}) {
    auto read = in_text ? read_line_in_text : read_line;
    for (const char *line : {"f 1 2 30", "f 1/1 2/1 3/1", "t 1/1 2/1"}) {
      for (bool direct : {false, true}) {
        SCOPED_TRACE(std::string(line) +
                     (in_text ? " inside a text" : " alone") +
                     (direct ? ", fed directly" : ", then a q line"));
        model m;
        prepare(&m, 10, 0);
        face_struct f;
        auto continue_strip = [&] {
          if (direct) {
            for (int id : {3, 4}) {
              const vert_struct &v = m.vertices[size_t(id)];
              normal_triangle(id, v.x, v.y, v.z, m.nvertices.data());
            }
          } else {
            read("q 4 5", &f, &m);
          }
        };
        read("t 1 2 3", &f, &m);
        std::vector<vert_struct> before = m.nvertices;
        read(line, &f, &m);
        continue_strip();
        for (int i = 0; i < 10; i++) {
          EXPECT_EQ(m.nvertices[i].x, before[i].x) << i;
          EXPECT_EQ(m.nvertices[i].y, before[i].y) << i;
          EXPECT_EQ(m.nvertices[i].z, before[i].z) << i;
        }
        // Without the reset the same corners would have formed triangles.
        read("t 1 2 3", &f, &m);
        continue_strip();
        EXPECT_NE(m.nvertices[3].x, before[3].x);
      }
    }
  }
}

// The fast path takes the lines files are made of, short and long, in every
// form, alone and inside a text: a fast path that gave every line to the
// reference would read alike and only be slow.
TEST_F(FaceLineState, FastPathTakesTheCommonLines) {
  if (!MESHLARK_FAST_PATHS) {
    GTEST_SKIP() << "the fast paths are off";
  }
  std::string long_line = "t";
  for (int i = 0; i < 100; i++) {
    long_line += " " + std::to_string(1 + i % 10);
  }
  const struct {
    const char *line;
    int num_nvert;
  } cases[] = {{"f 1 2 3", 0},          {"f 1/1 2/2 3/3", 0},
               {"f 1 2 3", 6},          {"f 1/1 2/2 3/3", 6},
               {"f 1//1 2//2 3//3", 6}, {"f 1/1/1 2/2/2 3/3/3", 6},
               {"f -1 -2 -3", 0},       {long_line.c_str(), 0}};
  for (bool in_text : {false, true}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(c.line) + (in_text ? " inside a text" : ""));
      model m;
      prepare(&m, 10, c.num_nvert);
      std::string text =
          std::string(c.line) + (in_text ? std::string(100, ' ') : "");
      if (in_text) {
        m.ctx.text_limit = text.data() + text.size();
      }
      face_struct f = {};
      EXPECT_TRUE(read_face_fast(text.data(), text.data() + std::strlen(c.line),
                                 &f, &m.ctx));
    }
  }
}

TEST_F(FaceLineState, ForwardReferenceStopsTheFeeding) {
  for (bool in_text : {false, true}) {
    SCOPED_TRACE(in_text ? "inside a text" : "alone");
    auto read = in_text ? read_line_in_text : read_line;
    model m;
    prepare(&m, 10, 0);
    m.ctx.vertices_read = 3;
    face_struct f;
    read("f 1 2 3", &f, &m);
    EXPECT_FALSE(m.ctx.forward_reference);
    EXPECT_TRUE(m.ctx.feed_normals);
    read("f 1 2 4", &f, &m);
    EXPECT_TRUE(m.ctx.forward_reference);
    EXPECT_FALSE(m.ctx.feed_normals);
    EXPECT_EQ(entries(f, m), "N0 V0 N1 V1 N3 V3");
  }
}

}  // namespace
