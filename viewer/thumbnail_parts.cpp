// SPDX-License-Identifier: MIT
// The thumbnail's faces drawn in parts at once: a fast path beside the
// drawing in one context. Mesa's software renderer lights, clips and bins a
// context's triangles on the thread that draws them, so a large model's
// picture waits on one processor; here each thread draws a share of the
// faces into a picture of its own, and the pictures are merged by depth.
#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "toolkit/offscreen.h"
#include "viewer/thumbnail_scene.h"

namespace {

// A part's picture read back: colours and depths, rows from the bottom.
struct part_picture {
  std::vector<unsigned char> colours;
  std::vector<GLuint> depths;
};

void read_part(int size, part_picture *p) {
  const size_t pixels = size_t(size) * size_t(size);
  p->colours.resize(4 * pixels);
  p->depths.resize(pixels);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, p->colours.data());
  glReadPixels(0, 0, size, size, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
               p->depths.data());
}

// The threads wait to be told whether all of them started.
struct part_start {
  std::mutex lock;
  std::condition_variable told;
  bool go = false;
  bool abandon = false;
};

// One part drawn by its own thread in its own context.
struct part_work {
  scene s;
  part_picture picture;
  bool drawn = false;  // its context was current and it drew its share
  bool in_time = false;
};

void draw_part(int part, part_work *w, part_start *start) {
  {
    std::unique_lock<std::mutex> l(start->lock);
    start->told.wait(l, [&]() { return start->go || start->abandon; });
    if (start->abandon)
      return;
  }
  if (!auxMakeOffscreenPartCurrent(part))
    return;
  try {
    start_picture(&w->s);
    glEnable(GL_LIGHTING);
    w->in_time = draw_faces_by_corners(&w->s);
    if (w->s.pending != nullptr)
      glDeleteSync(w->s.pending);
    read_part(w->s.size, &w->picture);
    w->drawn = true;
  } catch (const std::bad_alloc &) {
    // Not drawn: the picture is then drawn in one context.
  }
  auxMakeOffscreenPartCurrent(-1);
}

// The merged picture, rows from the top.
std::vector<unsigned char> &merged = *new std::vector<unsigned char>;

// Each pixel from the part nearest there: as GL_LESS keeps the first of
// equal depths, the earlier part's wins a tie. own is the current
// context's, which drew the last share. Into merged, rows from the top.
void merge_parts(const std::vector<part_work> &work, const part_picture &own,
                 int size) {
  merged.resize(own.colours.size());
  for (int y = 0; y < size; ++y) {
    unsigned char *row = &merged[4 * size_t(size - 1 - y) * size_t(size)];
    for (int x = 0; x < size; ++x) {
      const size_t i = size_t(y) * size_t(size) + size_t(x);
      const part_picture *best = &own;
      GLuint depth = own.depths[i];
      for (size_t k = work.size(); k-- > 0;)
        if (work[k].picture.depths[i] <= depth) {
          best = &work[k].picture;
          depth = best->depths[i];
        }
      std::copy_n(&best->colours[4 * i], 4, row + 4 * size_t(x));
    }
  }
}

}  // namespace

int open_parts(const model_records &m, int parts) {
  // Line and point elements are drawn after the faces against their depth,
  // which the merge does not give back.
  if (parts < 2 || normals_per_vertex(m) || m.num_lines > 0 ||
      m.num_points > 0)
    return 1;
  parts = int(split_faces(m, parts).size()) - 1;
  return parts > 1 && auxOpenOffscreenParts(parts - 1) == nullptr ? parts : 1;
}

bool draw_faces_in_parts(scene *s, int parts, bool *in_time,
                         const unsigned char **pixels) {
  const model_records &m = *s->m;
  if (parts < 2 || s->cloud)
    return false;
  const std::vector<int> starts = split_faces(m, parts);

  // The other contexts draw the shares before the last, which this one
  // draws meanwhile.
  std::vector<part_work> work(size_t(parts - 1));
  std::vector<std::thread> threads;
  threads.reserve(work.size());
  part_start start;
  bool started = true;
  for (size_t k = 0; k < work.size() && started; ++k) {
    work[k].s = *s;
    work[k].s.first_face = starts[k];
    work[k].s.end_face = starts[k + 1];
    try {
      threads.emplace_back(draw_part, int(k), &work[k], &start);
    } catch (const std::exception &) {
      // No thread (std::system_error) or no memory for its start.
      started = false;
    }
  }
  {
    std::lock_guard<std::mutex> l(start.lock);
    start.go = started;
    start.abandon = !started;
  }
  start.told.notify_all();

  scene own = *s;
  own.first_face = starts[size_t(parts - 1)];
  own.end_face = m.num_faces;
  bool own_in_time = false;
  part_picture own_picture;
  bool own_drawn = false;
  if (started) {
    try {
      own_in_time = draw_faces_by_corners(&own);
      read_part(s->size, &own_picture);
      own_drawn = true;
    } catch (const std::bad_alloc &) {
    }
  }
  for (std::thread &t : threads)
    t.join();
  if (own.pending != nullptr)
    glDeleteSync(own.pending);
  bool all_drawn = own_drawn, all_in_time = own_in_time;
  for (const part_work &w : work) {
    all_drawn = all_drawn && w.drawn;
    all_in_time = all_in_time && w.in_time;
  }
  if (!all_drawn) {
    // Drawn again in this context alone, from a clear picture.
    auxCloseOffscreenParts();
    start_picture(s);
    glEnable(GL_LIGHTING);
    return false;
  }
  if (!all_in_time) {
    s->late = "not drawn within the time a thumbnail may take";
    *in_time = false;
    return true;
  }

  try {
    merge_parts(work, own_picture, s->size);
  } catch (const std::bad_alloc &) {
    auxCloseOffscreenParts();
    start_picture(s);
    glEnable(GL_LIGHTING);
    return false;
  }
  *pixels = merged.data();
  *in_time = true;
  return true;
}
