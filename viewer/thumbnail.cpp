// SPDX-License-Identifier: MIT
// The thumbnail: the model drawn off-screen with picture rules of its own
// (depth, a three-quarter view, shading that shows form), its faces in
// triangles sent in pieces, its line and point elements, within a deadline.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "toolkit/offscreen.h"
#include "toolkit/toolkit.h"
#include "viewer/ogl.h"
#include "viewer/thumbnail_fit.h"
#include "viewer/thumbnail_scene.h"

namespace {

// Meshlark's cyan, lighter, so that the shading has room both ways.
constexpr float model_colour[3] = {0.30f, 0.80f, 0.86f};

// Triangles handed to GL at once: Mesa then never holds more than this of a
// long strip or polygon, and the clock is read between two pieces.
constexpr int piece_triangles = 1 << 15;

// One corner: the vertex, and its normal or null (the face has none).
struct corner {
  const vert_struct *v;
  const vert_struct *normal;
};

// Walks the faces as the window's primitives (a polygon or strip face with
// the continuation faces after it) and hands each triangle they draw to
// emit(a, b, c): a polygon as a fan about its first corner, the way GL draws
// a convex one; a strip's every second triangle turned, as GL turns it, so
// that all face the same way. A continuation with no primitive before it
// starts a polygon, as in the window. Faces from first to end alone, first
// a primitive's start, make the same triangles as in the whole walk.
template <class Emit>
bool walk_triangles(const model_records &m, int first_face, int end_face,
                    Emit &&emit) {
  const bool pairs = m.normals != 0;
  bool strip = false;
  corner first = {}, last[2] = {};
  long long count = 0;  // corners of the open primitive
  for (int i = first_face; i < end_face; ++i) {
    const face_struct &face = m.faces[i];
    if (face.tri_strip != 2 || i == first_face) {
      strip = face.tri_strip == 1;
      count = 0;
    }
    const int step = pairs ? 2 : 1;
    for (int s = pairs ? 1 : 0; s < face.num; s += step) {
      const corner c = {face.index[s], pairs ? face.index[s - 1] : nullptr};
      if (count == 0)
        first = c;
      if (count >= 2) {
        bool go_on;
        if (!strip)
          go_on = emit(first, last[1], c);
        else if (count % 2 == 0)
          go_on = emit(last[0], last[1], c);
        else
          go_on = emit(last[1], last[0], c);
        if (!go_on)
          return false;
      }
      last[0] = last[1];
      last[1] = c;
      ++count;
    }
  }
  return true;
}

template <class Emit>
bool walk_triangles(const model_records &m, Emit &&emit) {
  return walk_triangles(m, 0, m.num_faces, emit);
}

// The three corners enclose an area: their cross product is not zero.
bool has_area(const vert_struct *a, const vert_struct *b,
              const vert_struct *c) {
  const double u[3] = {b->x - a->x, b->y - a->y, b->z - a->z};
  const double w[3] = {c->x - a->x, c->y - a->y, c->z - a->z};
  return u[1] * w[2] - u[2] * w[1] != 0.0 || u[2] * w[0] - u[0] * w[2] != 0.0 ||
         u[0] * w[1] - u[1] * w[0] != 0.0;
}

}  // namespace

std::vector<int> split_faces(const model_records &m, int count) {
  std::vector<int> starts = {0};
  for (int k = 1; k < count; ++k) {
    int i = std::max(int((long long)m.num_faces * k / count), starts.back() + 1);
    while (i < m.num_faces && m.faces[i].tri_strip == 2)
      ++i;
    if (i < m.num_faces)
      starts.push_back(i);
  }
  starts.push_back(m.num_faces);
  return starts;
}

bool past_deadline(scene *s) {
  if (clock_type::now() <= s->deadline)
    return false;
  s->late = "not drawn within the time a thumbnail may take";
  return true;
}

namespace {

// After each piece: the renderer has drawn the piece before it before the
// next is sent, so that the clock says what the drawing costs and Mesa
// holds two pieces at most; then whether time is up. Without fences it
// draws each piece whole.
bool piece_late(scene *s) {
  if (s->fences) {
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
    if (s->pending != nullptr) {
      glClientWaitSync(s->pending, 0, ~GLuint64{0});
      glDeleteSync(s->pending);
    }
    s->pending = fence;
  } else {
    glFinish();
  }
  return past_deadline(s);
}

void put_point(const scene &s, const vert_struct *v, float *out) {
  double p[3];
  fit_offset(s.fit, v->x, v->y, v->z, p);
  out[0] = float(p[0]);
  out[1] = float(p[1]);
  out[2] = float(p[2]);
}

void put_colour(const scene &s, const vert_struct *v, unsigned char *out) {
  const float *given = nullptr;
  if (s.m->vertex_colours != nullptr) {
    const float *c = s.m->vertex_colours + 3 * (v - s.m->vertices);
    if (c[0] >= 0.0f)
      given = c;
  }
  for (int k = 0; k < 3; ++k) {
    const float c = given != nullptr ? given[k] : model_colour[k];
    out[k] = static_cast<unsigned char>(
        std::lround(std::clamp(c, 0.0f, 1.0f) * 255));
  }
  out[3] = 255;
}

// The faces as separate corners, three a triangle, each with its position,
// normal and colour: for faces whose normals are not one per vertex (read
// normals of their own, or none, which get the triangle's own).
struct corner_pieces {
  std::vector<float> points, normals;
  std::vector<unsigned char> colours;  // empty: one colour for all
  int triangles = 0;
};

void draw_corner_piece(corner_pieces *p) {
  glVertexPointer(3, GL_FLOAT, 0, p->points.data());
  glNormalPointer(GL_FLOAT, 0, p->normals.data());
  if (!p->colours.empty())
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, p->colours.data());
  glDrawArrays(GL_TRIANGLES, 0, 3 * p->triangles);
  p->triangles = 0;
}

// Adds the triangle's three corners to the piece; whether it is full.
bool add_triangle(const scene &s, corner_pieces *p, corner a, corner b,
                  corner c) {
  const corner cs[3] = {a, b, c};
  float flat[3] = {0, 0, 0};
  if (a.normal == nullptr) {
    // The triangle's own normal, scaled by its largest part so that
    // single precision holds it.
    const vert_struct *va = a.v, *vb = b.v, *vc = c.v;
    const double u[3] = {vb->x - va->x, vb->y - va->y, vb->z - va->z};
    const double w[3] = {vc->x - va->x, vc->y - va->y, vc->z - va->z};
    double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                   u[0] * w[1] - u[1] * w[0]};
    const double big =
        std::max({std::fabs(n[0]), std::fabs(n[1]), std::fabs(n[2])});
    if (big > 0.0 && std::isfinite(big))
      for (int k = 0; k < 3; ++k)
        flat[k] = float(n[k] / big);
  }
  const size_t at = 3 * size_t(p->triangles);
  for (int k = 0; k < 3; ++k) {
    put_point(s, cs[k].v, &p->points[3 * (at + k)]);
    float *normal = &p->normals[3 * (at + k)];
    if (cs[k].normal != nullptr) {
      const vert_struct *nv = cs[k].normal;
      const double big =
          std::max({std::fabs(nv->x), std::fabs(nv->y), std::fabs(nv->z)});
      // Scaled down first where single precision cannot hold it.
      const double by = big > 1e30 ? big : 1.0;
      normal[0] = float(nv->x / by);
      normal[1] = float(nv->y / by);
      normal[2] = float(nv->z / by);
    } else {
      std::copy(flat, flat + 3, normal);
    }
    if (!p->colours.empty())
      put_colour(s, cs[k].v, &p->colours[4 * (at + k)]);
  }
  return ++p->triangles == piece_triangles;
}

// The pieces made and drawn in turn, by one thread.
bool draw_corners_in_turn(scene *s, corner_pieces *p) {
  const bool done = walk_triangles(
      *s->m, s->first_face, s->end_face, [&](corner a, corner b, corner c) {
    if (add_triangle(*s, p, a, b, c)) {
      draw_corner_piece(p);
      if (piece_late(s))
        return false;
    }
    return true;
  });
  if (done && p->triangles > 0)
    draw_corner_piece(p);
  return done && !past_deadline(s);
}

// Two pieces handed between the thread that makes them and the one that
// draws them: a piece is full from its making until its drawing.
struct piece_pair {
  corner_pieces *piece;  // two
  std::mutex lock;
  std::condition_variable changed;
  bool full[2] = {false, false};
  bool made = false;  // the last piece is made
  bool stop = false;  // the drawing stopped: no more are made
};

void make_pieces(const scene &s, piece_pair *q) {
  int at = 0;
  // Waits until piece at is drawn; false when the drawing stopped.
  auto take = [&]() {
    std::unique_lock<std::mutex> l(q->lock);
    q->changed.wait(l, [&]() { return !q->full[at] || q->stop; });
    return !q->stop;
  };
  auto give = [&](bool last) {
    {
      std::lock_guard<std::mutex> l(q->lock);
      q->full[at] = q->full[at] || q->piece[at].triangles > 0;
      q->made = last;
    }
    q->changed.notify_all();
  };
  walk_triangles(*s.m, s.first_face, s.end_face,
                 [&](corner a, corner b, corner c) {
    if (!add_triangle(s, &q->piece[at], a, b, c))
      return true;
    give(false);
    at ^= 1;
    return take();
  });
  give(true);
}

// The pieces made by a thread of their own while GL draws the one before:
// making them costs about a fifth of what drawing them does. false when no
// thread can be started.
bool draw_corners_beside(scene *s, corner_pieces pieces[2], bool *in_time) {
  piece_pair q;
  q.piece = pieces;
  std::thread making;
  try {
    making = std::thread(make_pieces, std::cref(*s), &q);
  } catch (const std::system_error &) {
    return false;
  }
  bool late = false;
  for (int at = 0;; at ^= 1) {
    {
      std::unique_lock<std::mutex> l(q.lock);
      q.changed.wait(l, [&]() { return q.full[at] || q.made; });
      if (!q.full[at])
        break;
    }
    const bool whole = pieces[at].triangles == piece_triangles;
    draw_corner_piece(&pieces[at]);
    // As in turn: the clock is read after every whole piece.
    late = whole && piece_late(s);
    {
      std::lock_guard<std::mutex> l(q.lock);
      q.full[at] = false;
      q.stop = late;
    }
    q.changed.notify_all();
    if (late)
      break;
  }
  making.join();
  *in_time = !late && !past_deadline(s);
  return true;
}

}  // namespace

bool normals_per_vertex(const model_records &m) { return m.num_nvert == 0; }

bool draw_faces_by_corners(scene *s) {
  corner_pieces pieces[2];
  const bool coloured = s->m->vertex_colours != nullptr;
  for (corner_pieces &p : pieces) {
    p.points.resize(9 * size_t(piece_triangles));
    p.normals.resize(9 * size_t(piece_triangles));
    if (coloured)
      p.colours.resize(12 * size_t(piece_triangles));
  }
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  if (coloured)
    glEnableClientState(GL_COLOR_ARRAY);
  else
    glColor3fv(model_colour);
  bool in_time;
  if (!draw_corners_beside(s, pieces, &in_time))
    in_time = draw_corners_in_turn(s, &pieces[0]);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  return in_time;
}

namespace {


// Smooth normals of the triangles drawn, each adding its own normal, as
// long as its area, to its corners' vertices. The viewer's generated
// normals follow a polygon's corners in strip order, which turns every
// second triangle of a convex polygon the other way; the thumbnail's
// triangles all face the way their polygon does. From the fitted points,
// whose size single precision holds.
// The sums go into sums, three a vertex, zero to begin with.
void smooth_normals(const scene &s, const float *at, float *sums) {
  const model_records &m = *s.m;
  const vert_struct *base = m.vertices;
  walk_triangles(m, [&](corner a, corner b, corner c) {
    const size_t i[3] = {3 * size_t(a.v - base), 3 * size_t(b.v - base),
                         3 * size_t(c.v - base)};
    const float u[3] = {at[i[1]] - at[i[0]], at[i[1] + 1] - at[i[0] + 1],
                        at[i[1] + 2] - at[i[0] + 2]};
    const float w[3] = {at[i[2]] - at[i[0]], at[i[2] + 1] - at[i[0] + 1],
                        at[i[2] + 2] - at[i[0] + 2]};
    const float n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                        u[0] * w[1] - u[1] * w[0]};
    for (size_t k : i)
      for (int d = 0; d < 3; ++d)
        sums[k + d] += n[d];
    return true;
  });
}

// The faces by vertex numbers into buffers of every vertex's position,
// normal and colour, sent once: each vertex is lit once, however many
// triangles share it.
bool draw_faces_by_vertices(scene *s) {
  const model_records &m = *s->m;
  const size_t nv = size_t(m.num_vert);
  const bool coloured = m.vertex_colours != nullptr;
  GLuint buffers[2] = {0, 0};
  glGenBuffers(2, buffers);
  {
    // Positions, then the normals.
    std::vector<float> data(6 * nv);
    for (size_t i = 0; i < nv; ++i)
      put_point(*s, &m.vertices[i], &data[3 * i]);
    smooth_normals(*s, data.data(), data.data() + 3 * nv);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * sizeof(float)),
                 data.data(), GL_STATIC_DRAW);
  }
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glVertexPointer(3, GL_FLOAT, 0, nullptr);
  glNormalPointer(GL_FLOAT, 0,
                  reinterpret_cast<const void *>(3 * nv * sizeof(float)));
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  // One colour for all unless the vertices have their own: a colour array
  // costs every vertex a fetch.
  if (coloured) {
    std::vector<unsigned char> colours(4 * nv);
    for (size_t i = 0; i < nv; ++i)
      put_colour(*s, &m.vertices[i], &colours[4 * i]);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(colours.size()), colours.data(),
                 GL_STATIC_DRAW);
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, nullptr);
    glEnableClientState(GL_COLOR_ARRAY);
  } else {
    glColor3fv(model_colour);
  }
  glBindBuffer(GL_ARRAY_BUFFER, 0);

  std::vector<GLuint> piece(3 * size_t(piece_triangles));
  size_t used = 0;
  const vert_struct *base = m.vertices;
  const bool done = walk_triangles(m, [&](corner a, corner b, corner c) {
    piece[used] = GLuint(a.v - base);
    piece[used + 1] = GLuint(b.v - base);
    piece[used + 2] = GLuint(c.v - base);
    used += 3;
    if (used == piece.size()) {
      glDrawElements(GL_TRIANGLES, GLsizei(used), GL_UNSIGNED_INT,
                     piece.data());
      used = 0;
      if (piece_late(s))
        return false;
    }
    return true;
  });
  if (done && used > 0)
    glDrawElements(GL_TRIANGLES, GLsizei(used), GL_UNSIGNED_INT, piece.data());
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glDeleteBuffers(2, buffers);
  return done && !past_deadline(s);
}

// Line and point elements, and a cloud of bare vertices, unlit in the
// model's colours: they have no normals to light.
bool draw_elements(scene *s, const face_struct *elements, int count,
                   GLenum mode) {
  std::vector<float> points;
  std::vector<unsigned char> colours;
  auto flush = [&]() {
    if (points.empty())
      return;
    glVertexPointer(3, GL_FLOAT, 0, points.data());
    glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours.data());
    glDrawArrays(mode, 0, GLsizei(points.size() / 3));
    points.clear();
    colours.clear();
  };
  auto add = [&](const vert_struct *v) {
    float p[3];
    unsigned char c[4];
    put_point(*s, v, p);
    put_colour(*s, v, c);
    points.insert(points.end(), p, p + 3);
    colours.insert(colours.end(), c, c + 4);
  };
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  bool in_time = true;
  for (int i = 0; i < count && in_time; ++i) {
    const face_struct &e = elements[i];
    for (int k = 0; k < e.num; ++k) {
      // A line element is a path: each corner after the first ends a segment.
      if (mode == GL_LINES && k > 0) {
        add(e.index[k - 1]);
        add(e.index[k]);
      } else if (mode == GL_POINTS) {
        add(e.index[k]);
      }
      if (points.size() >= 9 * size_t(piece_triangles)) {
        flush();
        if (piece_late(s)) {
          in_time = false;
          break;
        }
      }
    }
  }
  if (in_time)
    flush();
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  return in_time;
}

bool draw_cloud(scene *s) {
  const model_records &m = *s->m;
  std::vector<float> points(3 * size_t(m.num_vert));
  std::vector<unsigned char> colours(4 * size_t(m.num_vert));
  for (int i = 0; i < m.num_vert; ++i) {
    put_point(*s, &m.vertices[i], &points[3 * size_t(i)]);
    put_colour(*s, &m.vertices[i], &colours[4 * size_t(i)]);
  }
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, points.data());
  glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours.data());
  glDrawArrays(GL_POINTS, 0, m.num_vert);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  return !past_deadline(s);
}

// A light from above and to the left of the viewer that shows the form, a
// weaker one from the lower right so the side turned away is not lost, and
// little ambient light, so that the brightness spans a wide range.
void set_lights() {
  const GLfloat ambient[] = {0.12f, 0.12f, 0.12f, 1.0f};
  const GLfloat key_direction[] = {-0.45f, 0.6f, 0.66f, 0.0f};
  const GLfloat key[] = {0.85f, 0.85f, 0.85f, 1.0f};
  const GLfloat key_shine[] = {0.35f, 0.35f, 0.35f, 1.0f};
  const GLfloat fill_direction[] = {0.6f, -0.3f, 0.75f, 0.0f};
  const GLfloat fill[] = {0.25f, 0.25f, 0.25f, 1.0f};
  const GLfloat none[] = {0.0f, 0.0f, 0.0f, 1.0f};
  const GLfloat shine[] = {0.4f, 0.4f, 0.4f, 1.0f};
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();  // the lights stay with the viewer
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
  // Faces whose winding turns them away are lit from their other side:
  // open surfaces and inside-out files show their form too.
  glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
  glLightfv(GL_LIGHT0, GL_POSITION, key_direction);
  glLightfv(GL_LIGHT0, GL_AMBIENT, none);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, key);
  glLightfv(GL_LIGHT0, GL_SPECULAR, key_shine);
  glLightfv(GL_LIGHT1, GL_POSITION, fill_direction);
  glLightfv(GL_LIGHT1, GL_AMBIENT, none);
  glLightfv(GL_LIGHT1, GL_DIFFUSE, fill);
  glLightfv(GL_LIGHT1, GL_SPECULAR, none);
  glEnable(GL_LIGHT0);
  glEnable(GL_LIGHT1);
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  glEnable(GL_COLOR_MATERIAL);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, shine);
  glMateriali(GL_FRONT_AND_BACK, GL_SHININESS, 40);
  // The normals generated from the faces point to the side from which the
  // corners run counter-clockwise.
  glFrontFace(GL_CCW);
  glEnable(GL_NORMALIZE);
}

// The fit's turn as a GL matrix, column by column.
void load_turn(const thumbnail_fit &fit) {
  GLdouble m[16] = {};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      m[4 * c + r] = fit.turn[3 * r + c];
  m[15] = 1.0;
  // The points are sent centred and scaled, not turned: GL turns them and
  // their normals alike, then moves the outline's centre to the picture's.
  glLoadIdentity();
  glTranslated(-fit.shift[0], -fit.shift[1], -fit.shift[2]);
  glMultMatrixd(m);
}

}  // namespace

void start_picture(scene *s) {
  glViewport(0, 0, s->size, s->size);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-1.0, 1.0, -1.0, 1.0, -s->fit.depth, s->fit.depth);
  set_lights();
  load_turn(s->fit);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);  // transparent around the model
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  s->fences = has_extension("GL_ARB_sync");
  s->pending = nullptr;
}

namespace {

// Runs work(k) for every share k from 0 to count - 1, each on a thread of
// its own where one starts, the first on the calling thread, and returns
// once all are done. A share whose thread does not start is run here: the
// shares' results do not depend on the thread. work must not throw.
template <class Work>
void run_shares(int count, Work &&work) {
  std::vector<std::thread> threads;
  int k = 1;
  try {
    threads.reserve(size_t(count));
    for (; k < count; ++k)
      threads.emplace_back(work, k);
  } catch (const std::exception &) {
    // The rest run here.
  }
  for (int rest = k; rest < count; ++rest)
    work(rest);
  work(0);
  for (std::thread &t : threads)
    t.join();
}

// A box (xmax, xmin, ymax, ymin, zmax, zmin) of nothing yet.
void empty_box(double b[6]) {
  for (int k = 0; k < 6; k += 2) {
    b[k] = -HUGE_VAL;
    b[k + 1] = HUGE_VAL;
  }
}

// Widens box b to p; whatever the order of the points, the same box.
void widen(double b[6], const double p[3]) {
  for (int a = 0; a < 3; ++a) {
    b[2 * a] = std::max(b[2 * a], p[a]);
    b[2 * a + 1] = std::min(b[2 * a + 1], p[a]);
  }
}

// What one share of the faces and the vertices finds.
struct view_share {
  bool corners = false;  // a triangle
  bool area = false;     // a triangle with an area
  double box[6];
};

}  // namespace

const char *thumbnail_view(const model_records &m, up_axis up,
                           thumbnail_fit *fit, bool *cloud, int shares) {
  // The vertices drawn, each marked once however many corners it has; by
  // more than one share at once, whence the atomic bytes (as plain as
  // bytes where nothing else writes).
  const size_t nv = size_t(m.num_vert);
  std::unique_ptr<std::atomic<unsigned char>[]> drawn(
      new std::atomic<unsigned char>[nv]());
  const vert_struct *base = m.vertices;
  const std::vector<int> starts = split_faces(m, std::max(1, shares));
  const int count = int(starts.size()) - 1;
  std::vector<view_share> share(static_cast<size_t>(count));
  // Each share works on its own copy, kept in the vector only at its end,
  // so that no two threads write to one cache line at once.
  run_shares(count, [&](int k) {
    view_share v;
    walk_triangles(m, starts[size_t(k)], starts[size_t(k) + 1],
                   [&](corner a, corner b, corner c) {
                     for (const vert_struct *p : {a.v, b.v, c.v})
                       drawn[size_t(p - base)].store(1, std::memory_order_relaxed);
                     v.corners = true;
                     v.area = v.area || has_area(a.v, b.v, c.v);
                     return true;
                   });
    share[size_t(k)] = v;
  });
  bool corners = false, area = false, elements = false;
  for (const view_share &v : share) {
    corners = corners || v.corners;
    area = area || v.area;
  }
  const face_struct *lists[2] = {m.lines, m.points};
  const int counts[2] = {m.num_lines, m.num_points};
  for (int l = 0; l < 2; ++l)
    for (int i = 0; i < counts[l]; ++i)
      for (int k = 0; k < lists[l][i].num; ++k) {
        drawn[size_t(lists[l][i].index[k] - base)] = 1;
        elements = true;
      }
  *cloud = false;
  if (!area && !elements) {
    if (m.num_faces > 0)
      return corners ? "nothing to draw: the faces have no area"
                     : "nothing to draw: no face has three corners to draw";
    if (m.num_vert == 0)
      return "nothing to draw: no vertices";
    *cloud = true;
    for (size_t i = 0; i < nv; ++i)
      drawn[i] = 1;
  }

  // The box of the drawn vertices in the model's axes, then, seen through
  // the fit it gives, their outline in the picture's: each share widens a
  // box of its own over a run of the vertices, and the boxes are joined.
  auto drawn_box = [&](auto &&place, double b[6]) {
    run_shares(count, [&](int k) {
      double own[6];
      empty_box(own);
      const size_t end = nv * size_t(k + 1) / size_t(count);
      for (size_t i = nv * size_t(k) / size_t(count); i < end; ++i)
        if (drawn[i].load(std::memory_order_relaxed) != 0) {
          double p[3];
          place(base[i], p);
          widen(own, p);
        }
      std::copy(own, own + 6, share[size_t(k)].box);
    });
    empty_box(b);
    for (const view_share &v : share)
      for (int a = 0; a < 6; a += 2) {
        b[a] = std::max(b[a], v.box[a]);
        b[a + 1] = std::min(b[a + 1], v.box[a + 1]);
      }
  };
  double box[6];
  drawn_box(
      [](const vert_struct &v, double p[3]) {
        p[0] = v.x;
        p[1] = v.y;
        p[2] = v.z;
      },
      box);
  const char *too_far = "the model is too small or too large to draw";
  if (!fit_thumbnail(box, up, fit))
    return too_far;
  double outline[6];
  drawn_box(
      [&](const vert_struct &v, double p[3]) {
        fit_point(*fit, v.x, v.y, v.z, p);
      },
      outline);
  return fit_outline(fit, outline) ? nullptr : too_far;
}

long long thumbnail_vertices(const model_records &m, long long limit) {
  // Three a triangle as walk_triangles makes them: a primitive's corners
  // less two, whether or not the triangles share vertices.
  const int step = m.normals != 0 ? 2 : 1;
  long long count = 0, corners = 0;
  for (int i = 0; i < m.num_faces && count <= limit; ++i) {
    if (m.faces[i].tri_strip != 2 || i == 0) {
      count += 3 * std::max(0LL, corners - 2);
      corners = 0;
    }
    corners += m.faces[i].num / step;
  }
  count += 3 * std::max(0LL, corners - 2);
  for (int i = 0; i < m.num_lines && count <= limit; ++i)
    count += 2LL * std::max(0, m.lines[i].num - 1);
  for (int i = 0; i < m.num_points && count <= limit; ++i)
    count += m.points[i].num;
  if (m.num_faces == 0 && m.num_lines == 0 && m.num_points == 0)
    count = m.num_vert;
  return count;
}

const char *draw_thumbnail(const model_records &m, up_axis up, int size,
                           int parts, clock_type::time_point deadline,
                           const unsigned char **pixels, int *w, int *h) {
  scene s = {};
  s.m = &m;
  s.size = size;
  s.deadline = deadline;
  s.first_face = 0;
  s.end_face = m.num_faces;
  // The view is worked out from the records while the off-screen context
  // starts: on a large model each takes tens of milliseconds, and neither
  // needs the other. Where no thread can be started, one after the other.
  // The view's reason, when it has one, is told before the context's.
  const char *view_why = nullptr;
  bool view_no_memory = false;
  auto view = [&]() {
    try {
      view_why = thumbnail_view(m, up, &s.fit, &s.cloud, parts);
    } catch (const std::bad_alloc &) {
      view_no_memory = true;
    }
  };
  std::thread viewing;
  try {
    viewing = std::thread(view);
  } catch (const std::exception &) {
    view();
  }
  auxInitDisplayMode(AUX_DOUBLE | AUX_DEPTH | AUX_RGBA);
  auxInitPosition(0, 0, size, size);
  const char *context_why = auxInitOffscreen();
  const int opened = context_why == nullptr ? open_parts(m, parts) : 1;
  if (viewing.joinable())
    viewing.join();
  if (view_no_memory)
    return "out of memory";
  if (view_why != nullptr)
    return view_why;
  if (context_why != nullptr)
    return context_why;
  start_picture(&s);

  bool in_time;
  const unsigned char *merged = nullptr;  // drawn in parts
  try {
    glEnable(GL_LIGHTING);
    if (normals_per_vertex(m))
      in_time = draw_faces_by_vertices(&s);
    else if (!draw_faces_in_parts(&s, opened, &in_time, &merged))
      in_time = draw_faces_by_corners(&s);
    glDisable(GL_LIGHTING);
    // Lines and points a little wider at larger sizes, to stay visible.
    glLineWidth(std::max(1.0f, float(size) / 256.0f));
    glPointSize(std::max(3.0f, float(size) / 80.0f));
    in_time = in_time && draw_elements(&s, m.lines, m.num_lines, GL_LINES) &&
              draw_elements(&s, m.points, m.num_points, GL_POINTS) &&
              (!s.cloud || draw_cloud(&s));
  } catch (const std::bad_alloc &) {
    return "out of memory";
  }
  if (s.pending != nullptr)
    glDeleteSync(s.pending);
  if (!in_time)
    return s.late;
  if (merged != nullptr) {
    *pixels = merged;
    *w = *h = size;
  } else {
    glFlush();
    auxSwapBuffers();
    *pixels = auxOffscreenPixels(w, h);
  }
  if (*pixels == nullptr)
    return "out of memory";
  if (past_deadline(&s))
    return s.late;
  for (size_t i = 3; i < size_t(*w) * size_t(*h) * 4; i += 4)
    if ((*pixels)[i] != 0)
      return nullptr;
  return "nothing to draw: the model covers no pixel of the picture";
}
