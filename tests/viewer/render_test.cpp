// SPDX-License-Identifier: MIT
// What the viewer sends to GL and the toolkit: the lighting set-up and its
// bindings, the faces of a frame, the frame itself, start-up.
#include <GL/gl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

#include "tests/support/timing_line.h"
#include "tests/viewer/viewer_fixture.h"

namespace {

using Colour = std::array<double, 3>;

// The first frame's first colour, then the drawing colour (0, 1, 1).
const Colour kFirstColour = {1.0, 1.0, double(1.7f)};
const Colour kDrawColour = {0.0, 1.0, 1.0};

TEST_F(ViewerTest, SetupRcSetsTheLightThenRegistersTheBindings) {
  SetupRC();
  const std::vector<Call> want = {
      {"glEnable", {GL_LIGHTING}},
      {"glLightModelfv", {GL_LIGHT_MODEL_AMBIENT, 0.4f, 0.4f, 0.4f, 1.0f}},
      {"glLightfv", {GL_LIGHT0, GL_AMBIENT, 0.4f, 0.4f, 0.4f, 1.0f}},
      {"glLightfv", {GL_LIGHT0, GL_DIFFUSE, 0.7f, 0.7f, 0.7f, 1.0f}},
      {"glLightfv", {GL_LIGHT0, GL_SPECULAR, 0.9f, 0.9f, 0.9f, 1.0f}},
      {"glLightfv", {GL_LIGHT0, GL_POSITION, -50.0f, 200.0f, 200.0f, 1.0f}},
      {"glEnable", {GL_LIGHT0}},
      {"glEnable", {GL_COLOR_MATERIAL}},
      {"glColorMaterial", {GL_FRONT, GL_AMBIENT_AND_DIFFUSE}},
      {"glMaterialfv", {GL_FRONT, GL_SPECULAR, 0.6f, 0.6f, 0.6f, 1.0f}},
      {"glMateriali", {GL_FRONT, GL_SHININESS, 64}},
      {"glClearColor", {0, 0, 0, 1}},
      {"auxKeyFunc", {AUX_LEFT}},
      {"auxKeyFunc", {AUX_RIGHT}},
      {"auxKeyFunc", {AUX_UP}},
      {"auxKeyFunc", {AUX_DOWN}},
      {"auxMouseFunc", {AUX_LEFTBUTTON, AUX_MOUSEDOWN}},
      {"auxMouseFunc", {AUX_LEFTBUTTON, AUX_MOUSEUP}},
      {"auxMouseFunc", {AUX_RIGHTBUTTON, AUX_MOUSEDOWN}},
      {"auxMouseFunc", {AUX_RIGHTBUTTON, AUX_MOUSEUP}},
      {"auxMouseFunc", {AUX_MIDDLEBUTTON, AUX_MOUSEDOWN}},
      {"auxIdleFunc", {}},
  };
  EXPECT_EQ(calls, want);

  // The handlers, in the order of the calls above.
  const AUXKEYPROC keys[] = {incyaw_sub, incyaw_add, incpitch_sub,
                             incpitch_add};
  ASSERT_EQ(toolkit.keys.size(), std::size(keys));
  for (size_t i = 0; i < std::size(keys); ++i)
    EXPECT_EQ(toolkit.keys[i].proc, keys[i]) << i;
  const AUXMOUSEPROC mice[] = {leftdown, leftup, rightdown, rightup,
                               middledown};
  ASSERT_EQ(toolkit.mice.size(), std::size(mice));
  for (size_t i = 0; i < std::size(mice); ++i)
    EXPECT_EQ(toolkit.mice[i].proc, mice[i]) << i;
  EXPECT_EQ(toolkit.idle, idle);
}

// A small model: six vertices and six normals, told apart by their values.
vert_struct V[6] = {{1, 2, 3},    {4, 5, 6},    {7, 8, 9},
                    {10, 11, 12}, {13, 14, 15}, {16, 17, 18}};
vert_struct N[6] = {{0, 0, 1},  {0, 1, 0},  {1, 0, 0},
                    {0, 0, -1}, {0, -1, 0}, {-1, 0, 0}};

Call vertex(const vert_struct &p) { return {"glVertex3d", {p.x, p.y, p.z}}; }
Call normal(const vert_struct &p) { return {"glNormal3d", {p.x, p.y, p.z}}; }
Call colour() { return {"glColor3f", {0.0, 1.0, 1.0}}; }
Call begin(GLenum mode) { return {"glBegin", {double(mode)}}; }
Call end() { return {"glEnd", {}}; }

// The calls that open every RenderHead, with no rotation.
std::vector<Call> prelude() {
  return {
      {"glColor3f", {kFirstColour[0], kFirstColour[1], kFirstColour[2]}},
      {"glScaled", {scale, scale, 1.0}},
      {"glPolygonMode", {GL_FRONT_AND_BACK, GL_FILL}},
      {"glFrontFace", {GL_CW}},
  };
}

// Appends the calls for vertex-only entries.
void add_vertices(std::vector<Call> *out, std::initializer_list<int> ids) {
  for (int i : ids) {
    out->push_back(vertex(V[i]));
    out->push_back(colour());
  }
}

// The calls that come after the prelude.
std::vector<Call> body() {
  return std::vector<Call>(calls.begin() + prelude().size(), calls.end());
}

// GL's current colour and normal at each vertex, followed through the stream.
struct VertexState {
  Colour colour;
  std::array<double, 3> normal;
};

std::vector<VertexState> vertex_states() {
  std::vector<VertexState> out;
  Colour current = {1, 1, 1};
  std::array<double, 3> current_normal = {0, 0, 1};
  for (const Call &c : calls) {
    if (c.name == "glColor3f")
      current = {c.args[0], c.args[1], c.args[2]};
    if (c.name == "glNormal3d")
      current_normal = {c.args[0], c.args[1], c.args[2]};
    if (c.name == "glVertex3d")
      out.push_back({current, current_normal});
  }
  return out;
}

// Face records over index arrays that the test keeps alive.
struct Model {
  std::vector<std::vector<vert_struct *>> indices;
  std::vector<face_struct> faces;

  void add(int kind, std::initializer_list<vert_struct *> entries) {
    indices.emplace_back(entries);
    faces.push_back(face_struct{kind, int(entries.size()), nullptr, nullptr});
  }
  void install(int normals) {
    for (size_t i = 0; i < faces.size(); ++i)
      faces[i].index = indices[i].data();
    f = faces.data();
    n = int(faces.size());
    nor = normals;
  }
};

// Faces written as in a model file, separated by commas: a kind letter (f,
// t, q) and its entries, k for V[k] and nk for N[k]: "f 0 1 2, q 3".
Model faces_from(const std::string &text, int normals) {
  Model m;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line, ',')) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    std::vector<vert_struct *> entries;
    for (std::string w; words >> w;)
      entries.push_back(w[0] == 'n' ? &N[std::stoi(w.substr(1))]
                                    : &V[std::stoi(w)]);
    m.indices.push_back(entries);
    m.faces.push_back(face_struct{kind == "t"   ? 1
                                  : kind == "q" ? 2
                                                : 0,
                                  int(entries.size()), nullptr, nullptr});
  }
  m.install(normals);
  return m;
}

// The faces' calls in short: "P(", "S(" and "T(" for the glBegin of a
// polygon, a strip and triangles, ")" for glEnd, k for the vertex V[k] and
// nk for the normal N[k], each of which must be followed by the drawing
// colour. Anything else, an entry without its colour among it, is written out
// in full so that it cannot hide.
std::string sketch(const std::vector<Call> &stream) {
  std::ostringstream out;
  auto space = [&out] {
    const std::string sofar = out.str();
    if (!sofar.empty() && sofar.back() != '(')
      out << ' ';
  };
  for (size_t i = 0; i < stream.size(); ++i) {
    const Call &c = stream[i];
    const vert_struct *table = c.name == "glVertex3d"   ? V
                               : c.name == "glNormal3d" ? N
                                                        : nullptr;
    int id = -1;
    for (int k = 0; table && k < 6; ++k)
      if (c == (table == V ? vertex(V[k]) : normal(N[k])))
        id = k;
    if (c == begin(GL_POLYGON) || c == begin(GL_TRIANGLE_STRIP) ||
        c == begin(GL_TRIANGLES)) {
      space();
      out << (c == begin(GL_POLYGON)     ? "P("
              : c == begin(GL_TRIANGLES) ? "T("
                                         : "S(");
    } else if (c == end()) {
      out << ')';
    } else if (id >= 0 && i + 1 < stream.size() && stream[i + 1] == colour()) {
      space();
      out << (table == N ? "n" : "") << id;
      ++i;
    } else {
      space();
      out << '{' << c << '}';
    }
  }
  return out.str();
}

// How each drawing sends a few arrangements of faces.
struct Drawing {
  const char *faces;
  int normals;
  const char *batched;
  const char *per_face;
};

const Drawing kDrawings[] = {
    // A strip and its continuations are one strip, ended once.
    {"t 0 1 2, q 3 4, q 5", 0, "S(0 1 2 3 4 5)", "S(0 1 2 3 4 5)"},
    // A polygon and its continuation; the next face opens anew; the last
    // face ends its primitive.
    {"f 0 1 2, q 3, f 4 5 0, t 1 2 3", 0, "P(0 1 2 3) T(4 5 0) S(1 2 3)",
     "P(0 1 2 3) P(4 5 0) S(1 2 3)"},
    // A continuation with nothing before it opens a polygon of its own, and
    // is no triangle, whatever its count.
    {"q 0 1 2, q 3, t 4 5 0", 0, "P(0 1 2 3) S(4 5 0)", "P(0 1 2 3) S(4 5 0)"},
    {"q 0 1 2, f 3 4 5", 0, "P(0 1 2) T(3 4 5)", "P(0 1 2) P(3 4 5)"},
    // Triangles in a row share one primitive, ended after the last face.
    {"f 0 1 2, f 3 4 5, f 0 1 2", 0, "T(0 1 2 3 4 5 0 1 2)",
     "P(0 1 2) P(3 4 5) P(0 1 2)"},
    // Any other face ends the run and is drawn on its own.
    {"f 0 1 2, f 0 1 2 3, f 3 4 5, f 0 1 2", 0,
     "T(0 1 2) P(0 1 2 3) T(3 4 5 0 1 2)",
     "P(0 1 2) P(0 1 2 3) P(3 4 5) P(0 1 2)"},
    {"f 0 1 2, t 3 4 5, f 0 1 2", 0, "T(0 1 2) S(3 4 5) T(0 1 2)",
     "P(0 1 2) S(3 4 5) P(0 1 2)"},
    {"f 0 1, f 2, f 3 4 5 0 1 2", 0, "P(0 1) P(2) P(3 4 5 0 1 2)",
     "P(0 1) P(2) P(3 4 5 0 1 2)"},
    // An empty face, as bad input leaves it, still gets its own empty polygon.
    {"f 0 1 2, f, f 3 4 5", 0, "T(0 1 2) P() T(3 4 5)",
     "P(0 1 2) P() P(3 4 5)"},
    // A triangle that a continuation goes on is one polygon with it, even
    // when the continuation is empty.
    {"f 0 1 2, f 3 4 5, q 0, f 1 2 3", 0, "T(0 1 2) P(3 4 5 0) T(1 2 3)",
     "P(0 1 2) P(3 4 5 0) P(1 2 3)"},
    {"f 0 1 2, q", 0, "P(0 1 2)", "P(0 1 2)"},
    // In the pair layout three corners are six entries, each vertex after
    // its normal; three entries are not a triangle.
    {"f n0 0 n1 1 n2 2, f n3 3 n4 4 n5 5, f n0 0 n1 1 n2 2 n3 3", 1,
     "T(n0 0 n1 1 n2 2 n3 3 n4 4 n5 5) P(n0 0 n1 1 n2 2 n3 3)",
     "P(n0 0 n1 1 n2 2) P(n3 3 n4 4 n5 5) P(n0 0 n1 1 n2 2 n3 3)"},
    {"f n0 0 n1, f n1 1 n2 2 n3 3, q n4 4", 1,
     "P(n0 0 n1) P(n1 1 n2 2 n3 3 n4 4)", "P(n0 0 n1) P(n1 1 n2 2 n3 3 n4 4)"},
    {"t n0 0 n1 1 n2 2, q n3 3", 1, "S(n0 0 n1 1 n2 2 n3 3)",
     "S(n0 0 n1 1 n2 2 n3 3)"},
};

TEST_F(ViewerTest, FacesAreSentInRunsOfTrianglesOrOneByOne) {
  for (const Drawing &d : kDrawings) {
    SCOPED_TRACE(d.faces);
    const Model m = faces_from(d.faces, d.normals);
    scale = 2.5;
    reset_recorder();
    RenderHead();
    EXPECT_EQ(
        std::vector<Call>(calls.begin(), calls.begin() + prelude().size()),
        prelude());
    EXPECT_EQ(sketch(body()), d.batched);

    reset_recorder();
    SendFacesPerFace();
    EXPECT_EQ(sketch(calls), d.per_face);
  }
}

TEST_F(ViewerTest, SketchShowsWhatItDoesNotKnow) {
  // The shorthand above is only as good as its refusal to drop calls.
  calls = {
      begin(GL_POLYGON),        vertex(V[1]), vertex(V[2]), colour(),
      {"glColor3f", {1, 0, 0}}, normal(N[0]), end(),        {"glFlush", {}}};
  EXPECT_EQ(sketch(calls),
            "P({glVertex3d(4, 5, 6)} 2 {glColor3f(1, 0, 0)} "
            "{glNormal3d(0, 0, 1)}) {glFlush()}");
}

// The batched stream with each triangle of a GL_TRIANGLES run made a
// polygon of its own: what the per-face drawing sends for the same faces.
std::vector<Call> one_by_one(const std::vector<Call> &stream) {
  std::vector<Call> out;
  bool triangles = false;
  int vertices = 0;
  for (const Call &c : stream) {
    const bool entry = c.name == "glVertex3d" || c.name == "glNormal3d";
    if (c == begin(GL_TRIANGLES)) {
      triangles = true;
      vertices = 0;
      out.push_back(begin(GL_POLYGON));
      continue;
    }
    if (c == end())
      triangles = false;
    if (triangles && entry && vertices > 0 && vertices % 3 == 0 &&
        (c.name == "glNormal3d" || out.back().name != "glNormal3d")) {
      out.push_back(end());
      out.push_back(begin(GL_POLYGON));
      vertices = 0;
    }
    if (c.name == "glVertex3d")
      ++vertices;
    out.push_back(c);
  }
  return out;
}

TEST_F(ViewerTest, BatchedFacesSendTheSameEntriesAsFacesOneByOne) {
  // Random arrangements of every kind and count, empty faces among them,
  // in both layouts; the pair layout with even counts, as read from a file.
  std::mt19937 random(14);
  for (int round = 0; round < 2000; ++round) {
    const int normals = round % 2;
    Model m;
    const int faces = int(random() % 9);
    for (int i = 0; i < faces; ++i) {
      const unsigned kind = random() % 8;  // mostly polygons
      int entries = int(random() % 6);
      if (random() % 2)
        entries = 3;
      if (normals != 0)
        entries *= 2;
      std::vector<vert_struct *> index;
      for (int s = 0; s < entries; ++s)
        index.push_back(normals != 0 && s % 2 == 0 ? &N[random() % 6]
                                                   : &V[random() % 6]);
      m.indices.push_back(index);
      m.faces.push_back(face_struct{kind < 5   ? 0
                                    : kind < 6 ? 1
                                               : 2,
                                    entries, nullptr, nullptr});
    }
    m.install(normals);

    reset_recorder();
    SendFacesPerFace();
    const std::vector<Call> per_face = calls;
    reset_recorder();
    SendFacesBatched();
    ASSERT_EQ(one_by_one(calls), per_face)
        << "round " << round << "\nbatched:  " << sketch(calls)
        << "\nper face: " << sketch(per_face);
  }
}

TEST_F(ViewerTest, EveryVertexLiesBetweenBeginAndEnd) {
  // Runs of every kind, empty faces among them, in many orders, with faces
  // of two corners and of three, through both drawings.
  const int kinds[][6] = {{2, 2, 0, 2, 1, 2},
                          {0, 0, 1, 1, 2, 0},
                          {1, 2, 2, 2, 2, 2},
                          {2, 1, 0, 2, 2, 1}};
  for (void (*send)() : {SendFacesPerFace, SendFacesBatched}) {
    for (int corners : {2, 3}) {
      for (const auto &row : kinds) {
        reset_recorder();
        Model m;
        for (int i = 0; i < 6; ++i) {
          if (i == 2)
            m.add(row[i], {});
          else if (corners == 2)
            m.add(row[i], {&V[i], &V[(i + 1) % 6]});
          else
            m.add(row[i], {&V[i], &V[(i + 1) % 6], &V[(i + 2) % 6]});
        }
        m.install(0);
        send();
        int open = 0;
        int vertices = 0;
        for (const Call &c : calls) {
          if (c.name == "glBegin") {
            EXPECT_EQ(open++, 0) << "glBegin inside a primitive";
          } else if (c.name == "glEnd") {
            EXPECT_EQ(open--, 1) << "glEnd without glBegin";
          } else if (c.name == "glVertex3d") {
            EXPECT_EQ(open, 1) << "vertex outside glBegin/glEnd";
            ++vertices;
          }
        }
        EXPECT_EQ(open, 0);
        EXPECT_EQ(vertices, 5 * corners);
      }
    }
  }
}

// GL's triangles in a call stream, in the order GL draws them, each corner
// with the normal and colour current at it: a strip's odd triangles with
// their first two corners swapped, a polygon as a fan about its first corner.
struct Corner {
  std::array<double, 3> vertex, normal;
  Colour colour;
  bool operator==(const Corner &o) const {
    return vertex == o.vertex && normal == o.normal && colour == o.colour;
  }
};
using Triangle = std::array<Corner, 3>;

std::vector<Triangle> triangles_of(const std::vector<Call> &stream) {
  std::vector<Triangle> out;
  std::vector<Corner> k;
  double mode = -1;
  Colour colour = {1, 1, 1};
  std::array<double, 3> normal = {0, 0, 1};
  for (const Call &c : stream) {
    if (c.name == "glColor3f") {
      colour = {c.args[0], c.args[1], c.args[2]};
    } else if (c.name == "glNormal3d") {
      normal = {c.args[0], c.args[1], c.args[2]};
    } else if (c.name == "glVertex3d") {
      k.push_back({{c.args[0], c.args[1], c.args[2]}, normal, colour});
    } else if (c.name == "glBegin") {
      mode = c.args[0];
      k.clear();
    } else if (c.name == "glEnd") {
      for (size_t i = 0; i + 2 < k.size(); ++i) {
        if (mode == GL_TRIANGLES && i % 3 == 0)
          out.push_back({k[i], k[i + 1], k[i + 2]});
        else if (mode == GL_TRIANGLE_STRIP)
          out.push_back(i % 2 == 0 ? Triangle{k[i], k[i + 1], k[i + 2]}
                                   : Triangle{k[i + 1], k[i], k[i + 2]});
        else if (mode == GL_POLYGON)
          out.push_back({k[0], k[i + 1], k[i + 2]});
      }
    }
  }
  return out;
}

// Vertices and normals enough to tell every corner of a long primitive
// from its neighbours.
std::vector<vert_struct> many(int count, double z) {
  std::vector<vert_struct> out;
  for (int i = 0; i < count; ++i)
    out.push_back({double(i % 97), double(i / 97), z});
  return out;
}
std::vector<vert_struct> kPlaces = many(997, 0.5), kNormals = many(991, 1.0);

// One strip (kind 1) or polygon (kind 0) going on in continuation faces,
// with the given number of corners in each face.
Model long_run(int kind, const std::vector<int> &corners, int normals) {
  Model m;
  size_t k = 0;
  for (int count : corners) {
    std::vector<vert_struct *> index;
    for (int c = 0; c < count; ++c, ++k) {
      if (normals != 0)
        index.push_back(&kNormals[k * 7 % kNormals.size()]);
      index.push_back(&kPlaces[k % kPlaces.size()]);
    }
    m.indices.push_back(index);
    m.faces.push_back(face_struct{m.faces.empty() ? kind : 2, int(index.size()),
                                  nullptr, nullptr});
  }
  m.install(normals);
  return m;
}

// The frame as the reference sends it: RenderHead's first colour, then
// every face its own primitive, each strip and polygon whole.
std::vector<Call> reference_frame() {
  reset_recorder();
  glColor3f(first_colour[0], first_colour[1], first_colour[2]);
  SendFacesPerFace();
  return calls;
}

// Looks outside every primitive, and how many primitives there are.
void expect_looks_between(const std::vector<Call> &stream, int *begins,
                          int *looks) {
  int depth = 0;
  *begins = *looks = 0;
  for (const Call &c : stream) {
    *begins += c.name == "glBegin";
    depth += c.name == "glBegin" ? 1 : c.name == "glEnd" ? -1 : 0;
    if (c.name == "auxCheckQuit") {
      ++*looks;
      EXPECT_EQ(depth, 0) << "a look inside a primitive";
    }
  }
}

// The frame as RenderHead sends it, the looks as at process start; checks
// that every look is outside a primitive and counts primitives and looks.
std::vector<Call> batched_frame(int *begins, int *looks) {
  ForgetLooks();
  reset_recorder();
  RenderHead();
  expect_looks_between(calls, begins, looks);
  return calls;
}

// A strip or polygon much longer than a stretch goes in pieces, with a look
// for a way out between two pieces and none inside one; together the pieces
// draw the triangles of the whole, corner for corner.
TEST_F(ViewerTest, LongStripsAndPolygonsGoInPiecesWithLooksBetween) {
  std::vector<int> ones_and_none = {3};
  for (int i = 0; i < 40000; ++i)
    ones_and_none.push_back(i % 3 == 2 ? 0 : 1);
  const struct {
    const char *what;
    int kind;
    std::vector<int> corners;
  } shapes[] = {
      {"one strip face", 1, {60001}},
      {"a strip going on two corners a face", 1, std::vector<int>(30000, 2)},
      {"a strip going on one corner or none a face", 1, ones_and_none},
      {"one polygon face", 0, {60001}},
      {"a polygon going on one corner a face", 0, std::vector<int>(60000, 1)},
      {"a polygon going on one corner or none a face", 0, ones_and_none},
  };
  for (const auto &shape : shapes) {
    for (int normals : {0, 1}) {
      SCOPED_TRACE(std::string(shape.what) + (normals ? ", normals" : ""));
      const Model m = long_run(shape.kind, shape.corners, normals);
      const std::vector<Call> whole = reference_frame();
      int begins = 0, looks = 0;
      const std::vector<Call> pieces = batched_frame(&begins, &looks);
      EXPECT_GE(begins, 3) << "sent whole";
      EXPECT_GE(looks, begins - 1) << "pieces without a look between them";
      EXPECT_TRUE(triangles_of(pieces) == triangles_of(whole))
          << "the pieces draw other triangles";
    }
  }
}

TEST_F(ViewerTest, PiecesDrawTheTrianglesOfTheWholeWhereverTheyBreak) {
  // Random runs of strips, polygons and triangles, some far longer than a
  // stretch, faces of every count among them, in both layouts: the frame
  // opens with a long polygon in some, whose first corner then carries the
  // first colour in every piece.
  std::mt19937 random(27);
  for (int round = 0; round < 40; ++round) {
    const int normals = round % 2;
    Model m;
    size_t k = 0;
    for (int run = 0; run < 6; ++run) {
      const unsigned kind = random() % 3;  // triangle, strip, polygon
      const int faces =
          kind == 0 ? int(random() % 2000) : 1 + int(random() % 3000);
      for (int i = 0; i < faces; ++i) {
        const int count = kind == 0 ? 3 : int(random() % 9);
        std::vector<vert_struct *> index;
        for (int c = 0; c < count; ++c, ++k) {
          if (normals != 0)
            index.push_back(&kNormals[random() % kNormals.size()]);
          index.push_back(&kPlaces[k % kPlaces.size()]);
        }
        m.indices.push_back(index);
        m.faces.push_back(face_struct{kind == 0   ? 0
                                      : i > 0     ? 2
                                      : kind == 1 ? 1
                                                  : 0,
                                      int(index.size()), nullptr, nullptr});
      }
    }
    m.install(normals);
    last_frame_seconds = round % 4 < 2 ? -1.0 : 0.01;
    const std::vector<Call> whole = reference_frame();
    int begins = 0, looks = 0;
    const std::vector<Call> pieces = batched_frame(&begins, &looks);
    ASSERT_TRUE(triangles_of(pieces) == triangles_of(whole))
        << "round " << round;
  }
}

// The stretch between two looks halves while the time between them is long
// (here a renderer that draws inside each flush, slowly) and doubles while
// it is short, within its bounds.
TEST_F(ViewerTest, TheStretchFollowsTheTimeBetweenLooks) {
  auto gaps = [] {
    std::vector<long> out;
    for (size_t i = 1; i < toolkit.looks_after.size(); ++i)
      out.push_back(toolkit.looks_after[i] - toolkit.looks_after[i - 1]);
    return out;
  };
  last_frame_seconds = 1.0;
  Model triangles;
  for (int i = 0; i < 3500; ++i)
    triangles.add(0, {&kPlaces[0], &kPlaces[1], &kPlaces[2]});
  triangles.install(0);
  renderer.draws_inline = true;
  renderer.flush_milliseconds = 40;
  keep_calls = false;
  SendFacesBatched();
  std::vector<long> late = gaps();
  ASSERT_GE(late.size(), 5u);
  EXPECT_LE(late[0], 2048 + 2);
  EXPECT_LE(late[3], 256 + 2) << "the stretch never shrank";

  reset_recorder();
  ForgetLooks();
  keep_calls = false;
  const Model strip = long_run(1, {400000}, 0);
  SendFacesBatched();
  std::vector<long> early = gaps();
  ASSERT_GE(early.size(), 2u);
  EXPECT_GE(*std::max_element(early.begin(), early.end()), 4 * 4096)
      << "the stretch never grew";
}

// The frame's end, when the renderer has fences: the flush, a fence behind
// the frame, then waits of a hundredth of a second with a look after each
// that expires, until the renderer has drawn the frame.
TEST_F(ViewerTest, TheFramesEndLooksWhileTheRendererDraws) {
  renderer.slices = 3;
  HandOverFrame();
  const Call wait = {"glClientWaitSync", {1e7}};
  const Call look = {"auxCheckQuit", {}};
  std::vector<Call> want = {{"glGetString", {GL_EXTENSIONS}},
                            {"glFlush", {}},
                            {"glFenceSync", {GL_SYNC_GPU_COMMANDS_COMPLETE}},
                            wait,
                            look,
                            wait,
                            look,
                            wait,
                            look,
                            wait,
                            {"glDeleteSync", {}}};
  EXPECT_EQ(calls, want);

  // Without fences, the flush alone: the swap waits.
  reset_recorder();
  ForgetLooks();
  renderer.fences = false;
  HandOverFrame();
  want = {{"glGetString", {GL_EXTENSIONS}}, {"glFlush", {}}};
  EXPECT_EQ(calls, want);
}

// The calls between the end of each primitive and the look after it, but for
// the looks and the entries; then those after the last look.
std::vector<std::vector<Call>> calls_before_looks() {
  std::vector<std::vector<Call>> out;
  std::vector<Call> since_end;
  for (const Call &call : calls) {
    if (call.name == "glEnd")
      since_end.clear();
    else if (call.name == "auxCheckQuit")
      out.push_back(since_end);
    else if (call.name != "glBegin" && call.name != "glVertex3d" &&
             call.name != "glColor3f")
      since_end.push_back(call);
  }
  out.push_back(since_end);
  return out;
}

// The first look asks once whether a flush draws before it returns (a fence
// is passed as soon as it is flushed); a renderer that does is handed each
// stretch with a flush while frames are slow, the first among them; one
// without fences is waited for instead; one that draws beside the program is
// not stopped for in a frame that runs no longer than others.
TEST_F(ViewerTest, ALookHandsTheStretchOverOnlyWhereThatDrawsIt) {
  const Call extensions = {"glGetString", {GL_EXTENSIONS}};
  const std::vector<Call> probe = {
      extensions,
      {"glFlush", {}},
      {"glFenceSync", {GL_SYNC_GPU_COMMANDS_COMPLETE}},
      {"glClientWaitSync", {0}},
      {"glDeleteSync", {}}};
  const Call flush = {"glFlush", {}}, finish = {"glFinish", {}};
  std::vector<Call> probe_and_flush = probe;
  probe_and_flush.push_back(flush);
  const struct {
    const char *what;
    bool fences, draws_inline;
    double frame_before;
    std::vector<Call> first, later;  // before the first look, before the others
  } cases[] = {
      {"drawn beside, first frame", true, false, -1.0, probe, {}},
      {"drawn beside, after a slow frame", true, false, 1.0, probe, {}},
      {"drawn beside, after a fast frame", true, false, 0.01, probe, {}},
      {"drawn inside, first frame", true, true, -1.0, probe_and_flush, {flush}},
      {"drawn inside, after a slow frame",
       true,
       true,
       1.0,
       probe_and_flush,
       {flush}},
      {"drawn inside, after a fast frame", true, true, 0.01, probe, {}},
      {"no fences, first frame",
       false,
       false,
       -1.0,
       {extensions, finish},
       {finish}},
      {"no fences, after a fast frame", false, false, 0.01, {extensions}, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ForgetLooks();
    last_frame_seconds = c.frame_before;
    Model m;
    for (int i = 0; i < 10000; ++i)
      m.add(0, {&kPlaces[i % 5], &kPlaces[1], &kPlaces[2]});
    m.install(0);
    reset_recorder();
    renderer.fences = c.fences;
    renderer.draws_inline = c.draws_inline;
    SendFacesBatched();
    const std::vector<std::vector<Call>> before = calls_before_looks();
    ASSERT_GE(before.size(), 4u);
    EXPECT_EQ(before[0], c.first);
    for (size_t i = 1; i + 1 < before.size(); ++i)
      EXPECT_EQ(before[i], c.later) << "look " << i;
    EXPECT_EQ(before.back(), std::vector<Call>{}) << "after the last look";
  }
}

// A renderer that draws beside the program is kept up with once the frame
// before waited for it, or once this one runs long: a look sets a fence
// behind the faces (a probe) and hands them over, and a later look, once
// that probe is old, waits for it first, looking meanwhile; the faces all
// sent, the last probe goes.
TEST_F(ViewerTest, ARendererThatFallsBehindIsKeptUpWith) {
  const std::vector<Call> probe = {
      {"glGetString", {GL_EXTENSIONS}},
      {"glFlush", {}},
      {"glFenceSync", {GL_SYNC_GPU_COMMANDS_COMPLETE}},
      {"glClientWaitSync", {0}},
      {"glDeleteSync", {}}};
  const std::vector<Call> set = {
      {"glFlush", {}}, {"glFenceSync", {GL_SYNC_GPU_COMMANDS_COMPLETE}}};
  std::vector<Call> wait_and_set = {{"glClientWaitSync", {1e7}},
                                    {"glDeleteSync", {}}};
  wait_and_set.insert(wait_and_set.end(), set.begin(), set.end());
  Model one;
  one.add(0, {&kPlaces[0], &kPlaces[1], &kPlaces[2]});
  one.install(0);
  last_frame_seconds = 0.01;
  SendFacesBatched();
  renderer.slices = 6;  // the frame's end waits 0.06 s
  HandOverFrame();

  reset_recorder();
  Model m;
  for (int i = 0; i < 20000; ++i)
    m.add(0, {&kPlaces[i % 5], &kPlaces[1], &kPlaces[2]});
  m.install(0);
  toolkit.look_milliseconds = 60;  // a probe is old at the next look
  SendFacesBatched();
  std::vector<std::vector<Call>> before = calls_before_looks();
  ASSERT_GE(before.size(), 3u);
  // The frame's end has asked for the extensions already.
  std::vector<Call> first(probe.begin() + 1, probe.end());
  first.insert(first.end(), set.begin(), set.end());
  EXPECT_EQ(before[0], first);
  for (size_t i = 1; i + 1 < before.size(); ++i)
    EXPECT_EQ(before[i], wait_and_set) << "look " << i;
  const std::vector<Call> last_probe_goes = {{"glDeleteSync", {}}};
  EXPECT_EQ(before.back(), last_probe_goes);

  // A young probe is left to the renderer.
  Model more;
  for (int i = 0; i < 45000; ++i)
    more.add(0, {&kPlaces[i % 5], &kPlaces[1], &kPlaces[2]});
  more.install(0);
  renderer.slices = 6;
  HandOverFrame();
  reset_recorder();
  SendFacesBatched();
  before = calls_before_looks();
  ASSERT_GE(before.size(), 3u);
  EXPECT_EQ(before[0], set);
  EXPECT_EQ(before[1], std::vector<Call>{});

  // A first frame is kept up with from three tenths of a second on.
  ForgetLooks();
  last_frame_seconds = -1.0;
  reset_recorder();
  toolkit.look_milliseconds = 110;
  SendFacesBatched();
  before = calls_before_looks();
  ASSERT_GE(before.size(), 5u);
  EXPECT_EQ(before[0], probe);
  EXPECT_EQ(before[2], std::vector<Call>{}) << "kept up with too soon";
  EXPECT_EQ(before[3], set);
}

TEST_F(ViewerTest, WithoutNormalsOnlyTheFirstVertexHasTheFirstColour) {
  Model m;
  m.add(0, {&V[0], &V[1], &V[2]});
  m.add(0, {&V[3], &V[4], &V[5]});
  m.install(0);
  RenderHead();

  EXPECT_TRUE(calls_named("glNormal3d").empty());
  const std::vector<VertexState> at = vertex_states();
  ASSERT_EQ(at.size(), 6u);
  EXPECT_EQ(at[0].colour, kFirstColour);
  for (size_t i = 1; i < at.size(); ++i)
    EXPECT_EQ(at[i].colour, kDrawColour) << i;

  // The next frame starts again from the first colour.
  reset_recorder();
  RenderHead();
  EXPECT_EQ(vertex_states()[0].colour, kFirstColour);
}

TEST_F(ViewerTest, WithNormalsEachVertexFollowsItsNormal) {
  Model m;
  m.add(1, {&N[0], &V[0], &N[1], &V[1], &N[2], &V[2]});
  m.add(2, {&N[3], &V[3]});
  m.install(1);
  RenderHead();

  std::vector<Call> want;
  want.push_back(begin(GL_TRIANGLE_STRIP));
  for (int i = 0; i < 4; ++i) {
    want.push_back(normal(N[i]));
    want.push_back(colour());
    want.push_back(vertex(V[i]));
    want.push_back(colour());
  }
  want.push_back(end());
  EXPECT_EQ(body(), want);

  const std::vector<VertexState> at = vertex_states();
  ASSERT_EQ(at.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(at[i].colour, kDrawColour) << i;
    EXPECT_EQ(at[i].normal, (std::array<double, 3>{N[i].x, N[i].y, N[i].z}));
  }
}

TEST_F(ViewerTest, NoFacesNoPrimitivesAndRotationsOnlyForNonZeroAngles) {
  struct Angles {
    int pitch, yaw;
    std::vector<Call> rotations;
  };
  const Angles table[] = {
      {0, 0, {}},
      {10, 0, {{"glRotatef", {10, 1, 0, 0}}}},
      {0, 45, {{"glRotatef", {45, 0, 1, 0}}}},
      // never wrapped
      {-725,
       370,
       {{"glRotatef", {-725, 1, 0, 0}}, {"glRotatef", {370, 0, 1, 0}}}},
  };
  for (const Angles &a : table) {
    reset_recorder();
    n = 0;
    incpitch = a.pitch;
    incyaw = a.yaw;
    RenderHead();
    std::vector<Call> want = prelude();
    want.insert(want.end(), a.rotations.begin(), a.rotations.end());
    EXPECT_EQ(calls, want) << "pitch " << a.pitch << ", yaw " << a.yaw;
  }
}

TEST_F(ViewerTest, FrameTurnsTheYawAroundTheMoveOf55) {
  Model m;
  m.add(0, {&V[0], &V[1], &V[2]});
  m.install(0);
  incyaw = 90;
  incpitch = 5;
  scale = 3.0;

  testing::internal::CaptureStdout();
  RenderScene();
  const std::string out = testing::internal::GetCapturedStdout();

  std::vector<Call> want = {
      {"glClear", {GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT}},
      {"glMatrixMode", {GL_MODELVIEW}},
      {"glPushMatrix", {}},
      {"glRotatef", {90, 0, 1, 0}},
      {"glTranslatef", {0, 0, 55}},
      {"glColor3f", {kFirstColour[0], kFirstColour[1], kFirstColour[2]}},
      {"glScaled", {3.0, 3.0, 1.0}},
      {"glPolygonMode", {GL_FRONT_AND_BACK, GL_FILL}},
      {"glFrontFace", {GL_CW}},
      {"glRotatef", {5, 1, 0, 0}},
      {"glRotatef", {90, 0, 1, 0}},
      begin(GL_TRIANGLES),
  };
  add_vertices(&want, {0, 1, 2});
  want.push_back(end());
  want.push_back({"glPopMatrix", {}});
  want.push_back({"glGetString", {GL_EXTENSIONS}});
  want.push_back({"glFlush", {}});
  want.push_back({"glFenceSync", {GL_SYNC_GPU_COMMANDS_COMPLETE}});
  want.push_back({"glClientWaitSync", {1e7}});
  want.push_back({"glDeleteSync", {}});
  want.push_back({"auxSwapBuffers", {}});
  EXPECT_EQ(calls, want);

  EXPECT_TRUE(is_timing_line(out)) << out;
  EXPECT_GE(et, 0.0);
  EXPECT_LT(et, 10.0);
  EXPECT_GT(tm.tv_sec, 0) << "the clock is read into tm";
}

TEST_F(ViewerTest, EmptyFrameIsStillClearedSwappedAndTimed) {
  n = 0;
  testing::internal::CaptureStdout();
  RenderScene();
  RenderScene();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(calls_named("glBegin").empty());
  EXPECT_EQ(calls_named("glClear").size(), 2u);
  EXPECT_EQ(calls_named("auxSwapBuffers").size(), 2u);
  const size_t first_end = out.find('\n') + 1;
  EXPECT_TRUE(is_timing_line(out.substr(0, first_end))) << out;
  EXPECT_TRUE(is_timing_line(out.substr(first_end))) << out;
}

TEST_F(ViewerTest, TimingLineReachesAPipeAtOnce) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  dup2(fds[1], STDOUT_FILENO);
  // Fully buffered, as stdout is when it goes into a pipe.
  std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);

  n = 0;
  RenderScene();
  char buf[256] = {};
  const ssize_t got = read(fds[0], buf, sizeof buf - 1);

  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(fds[0]);
  close(fds[1]);
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);

  ASSERT_GT(got, 0) << "nothing reached the pipe before the next frame";
  EXPECT_TRUE(is_timing_line(buf)) << buf;
}

TEST_F(ViewerTest, InitDisplayFitsOpensTheWindowThenSetsUp) {
  init_display(10, -10, 5, -5, 0, 0);
  EXPECT_EQ(scale, 8.0);
  ASSERT_GE(calls.size(), 4u);
  const std::vector<Call> head(calls.begin(), calls.begin() + 4);
  const std::vector<Call> want = {
      {"auxInitDisplayMode", {34}},
      {"auxInitPosition", {60, 60, 320, 480}},
      {"auxInitWindow Meshlark", {}},
      {"glEnable", {GL_LIGHTING}},
  };
  EXPECT_EQ(head, want);
  EXPECT_EQ(calls.back().name, "auxIdleFunc") << "SetupRC runs to its end";
}

TEST_F(ViewerTest, WindowThatDoesNotOpenEndsWithStatusOneBeforeAnyGl) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        trace_calls = true;
        toolkit.window_opens = 0;
        init_display(10, -10, 5, -5, 0, 0);
      },
      testing::ExitedWithCode(1),
      "^auxInitDisplayMode\nauxInitPosition\nauxInitWindow Meshlark\n"
      "Can't connect to display!\n$");
}

TEST_F(ViewerTest, DrawStoresTheModelAndEntersTheLoop) {
  face_struct faces[2] = {};
  draw(faces, 2, 7);
  EXPECT_EQ(f, faces);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(nor, 7);
  const std::vector<Call> want = {
      {"auxReshapeFunc", {}}, {"auxOutputFunc", {}}, {"auxMainLoop", {}}};
  EXPECT_EQ(calls, want);
  EXPECT_EQ(toolkit.reshape, ChangeSize);
  EXPECT_NE(toolkit.output, nullptr) << "waiting timing lines go on";
  EXPECT_EQ(toolkit.display, RenderScene);
}

}  // namespace
