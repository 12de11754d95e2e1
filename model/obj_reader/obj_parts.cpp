// SPDX-License-Identifier: MIT
// The filling pass in parts, beside the plain pass in readobj.cpp. The
// lines of an OBJ text depend on no line before them but through the counts
// of the kinds before, which the counting pass gave part by part: so each
// part is filled at its place on a thread of its own. Normals to generate
// are left to generate_normals after the reading. A part that meets
// anything the plain pass would tell of, or a line this one does not take,
// sends the whole file to the plain pass, so every message stays its own.
#include "model/obj_reader/obj_parts.h"

#if MESHLARK_FAST_PATHS
#include <atomic>
#include <cmath>
#include <cstring>

#include "model/bytes_in/bytes.h"
#include "model/obj_grammar/face_line.h"
#include "model/obj_grammar/line_kinds.h"
#include "model/obj_grammar/three_numbers.h"
#include "normals/work_in_parts.h"

MESHLARK_BEGIN_NAMESPACE

namespace {

// What a part leaves: its box and, of its last face line, the texture flag.
struct part_result {
  double box[6];
  int texture;
  int pair_faces;
  int vertex_only_faces;
  bool taken;
};

struct parts_job {
  const char *text;
  const char *end;
  const kind_parts *parts;
  obj_parts_fill *fill;
  part_result result[most_kind_parts];
  std::atomic<int> next;  // the next part a thread takes
  std::atomic<bool> declined;
  std::atomic<bool> shrunk;
};

}  // namespace

// The numbers of a vertex or normal line from their fixed column, as the
// plain pass reads them; false for a value that is not a finite number,
// which it tells of.
static inline bool take_coordinates(const char *p, const char *e,
                                    const char *limit, vert_struct *v) {
  double xyz[3] = {0.0, 0.0, 0.0};
  const char *bad = nullptr;
  size_t bad_length = 0;
  if (read_three_doubles(p, e, limit, xyz, &bad, &bad_length) != 0) {
    return false;
  }
  *v = vert_struct{xyz[0], xyz[1], xyz[2]};
  return true;
}

// Fills the records of part k, its corners carved from ctx's arena (the
// thread's); false at the first line it does not take, or when the part's
// lines are not those counted (the file changed).
static bool fill_part(parts_job *job, int k, part_result *out,
                      face_context &ctx) {
  const kind_parts &parts = *job->parts;
  obj_parts_fill &fill = *job->fill;
  const char *p = job->text + parts.from[k];
  const char *const to = job->text + parts.from[k + 1];
  const char *const limit = job->end;
  long long iv = 0, in = 0, jf = 0;
  for (int i = 0; i < k; i++) {
    iv += parts.n[i].vert;
    in += parts.n[i].nvert;
    jf += parts.n[i].faces;
  }
  const long long last_v = iv + parts.n[k].vert, last_n = in + parts.n[k].nvert,
                  last_f = jf + parts.n[k].faces;
  double *box = out->box;
  bool any_face = false;
  while (p < to) {
    auto *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(to - p)));
    const char *e = nl != nullptr ? nl : to;
    const char *line = p;
    p = nl != nullptr ? nl + 1 : to;
    if (line == e) {
      continue;
    }
    const char c2 = e - line > 1 ? line[1] : '\0';
    const line_kind kind = kind_of_line(*line, c2);
    if (kind == LINE_VERTEX) {
      // "v" with its numbers glued on, "vp" and the like are told of.
      if (iv == last_v || e - line <= 2 || !(c2 == ' ' || is_blank(c2)) ||
          !take_coordinates(line + 2, e, limit, &fill.vertices[iv])) {
        return false;
      }
      const vert_struct &v = fill.vertices[iv++];
      save_bounding_box(v.x, v.y, v.z, &box[0], &box[1], &box[2], &box[3],
                        &box[4], &box[5]);
    } else if (kind == LINE_NORMAL) {
      if (in == last_n || !take_coordinates(e - line > 3 ? line + 3 : e, e,
                                            limit, &fill.nvertices[in])) {
        return false;
      }
      in++;
    } else if (kind == LINE_FACE) {
      if (jf == last_f) {
        return false;
      }
      face_struct *f = &fill.faces[jf++];
      f->tri_strip = *line == 'q' ? 2 : *line == 't' ? 1 : 0;
      if (!read_face_fast(line, e, f, &ctx) || ctx.relative_vertex ||
          ctx.relative_normal) {
        return false;
      }
      any_face = true;
      if (f->num > 0) {
        if (ctx.texture) {
          out->vertex_only_faces++;
        } else {
          out->pair_faces++;
        }
      }
    } else if (kind != LINE_IGNORED) {
      // Indented lines and line or point elements: the plain pass's.
      return false;
    }
  }
  out->texture = any_face ? ctx.texture : -1;
  return iv == last_v && in == last_n && jf == last_f;
}

static pass_end fill_mapped(file_text *text, void *state) {
  auto *job = static_cast<parts_job *>(state);
  const kind_parts &parts = *job->parts;
  if (text->text == nullptr ||
      (long long)text->size != parts.from[parts.count]) {
    job->declined.store(true);
    return PASS_DONE;
  }
  job->text = text->text;
  job->end = text->text + text->size;
  // Each thread's face context, its arena sized for the faces of its share.
  face_context ctx[most_kind_parts];
  const int threads =
      parts.threads < most_kind_parts ? parts.threads : most_kind_parts;
  const obj_parts_fill &fill = *job->fill;
  std::atomic<int> next_context{0};
  auto each = [&](int) {
    face_context &c = ctx[next_context.fetch_add(1)];
    start_face_context(&c, fill.vertices, fill.num_vert, fill.nvertices,
                       fill.num_nvert);
    c.feed_normals = false;
    c.text_limit = job->end;
    expect_corners(&c.arena, size_t(fill.num_faces / threads + 1) * 6);
    struct piece {
      parts_job *job;
      face_context *ctx;
      int k;
    };
    for (int k;
         !job->declined.load() && (k = job->next.fetch_add(1)) < parts.count;) {
      piece w = {job, &c, k};
      part_result &out = job->result[k];
      out = part_result{
          {-HUGE_VAL, HUGE_VAL, -HUGE_VAL, HUGE_VAL, -HUGE_VAL, HUGE_VAL},
          -1,
          0,
          0,
          false};
      auto work = [](void *raw) {
        auto *q = static_cast<piece *>(raw);
        part_result &r = q->job->result[q->k];
        r.taken = fill_part(q->job, q->k, &r, *q->ctx);
      };
      if (!run_guarded(work, &w)) {
        job->shrunk.store(true);
      }
      if (!out.taken) {
        job->declined.store(true);
      }
    }
  };
  run_in_parts(threads, each);
  if (job->shrunk.load()) {
    return PASS_SHRUNK;
  }
  return PASS_DONE;
}

parts_end fill_obj_parts(int fd, long long size, const kind_parts &parts,
                         obj_parts_fill *fill) {
  if (parts.count < 2 || parts.from[parts.count] != size) {
    return PARTS_DECLINED;
  }
  parts_job job;
  job.text = job.end = nullptr;
  job.parts = &parts;
  job.fill = fill;
  job.next.store(0);
  job.declined.store(false);
  job.shrunk.store(false);
  pass_end how = run_over_file(fd, fill_mapped, &job);
  if (how == PASS_SHRUNK || job.shrunk.load()) {
    return PARTS_SHRUNK;
  }
  if (how != PASS_DONE || job.declined.load()) {
    // The records go to the plain pass as they were taken. The corners the
    // parts carved stay with the blocks until the models are freed.
    std::memset(static_cast<void *>(fill->vertices), 0,
                size_t(fill->num_vert) * sizeof(vert_struct));
    if (fill->num_nvert > 0) {
      std::memset(static_cast<void *>(fill->nvertices), 0,
                  size_t(fill->num_nvert) * sizeof(vert_struct));
    }
    std::memset(static_cast<void *>(fill->faces), 0,
                size_t(fill->num_faces) * sizeof(face_struct));
    return PARTS_DECLINED;
  }
  // Each part's box as its two corners, in file order: what widening the
  // box by every vertex in turn gives, the strict comparisons keeping the
  // same value on a tie. A part without a vertex has no box.
  double *b = fill->box;
  fill->pair_faces = fill->vertex_only_faces = 0;
  for (int k = 0; k < parts.count; k++) {
    const part_result &r = job.result[k];
    if (parts.n[k].vert > 0) {
      save_bounding_box(r.box[0], r.box[2], r.box[4], &b[0], &b[1], &b[2],
                        &b[3], &b[4], &b[5]);
      save_bounding_box(r.box[1], r.box[3], r.box[5], &b[0], &b[1], &b[2],
                        &b[3], &b[4], &b[5]);
    }
    if (r.texture >= 0) {
      fill->texture = r.texture;
    }
    fill->pair_faces += r.pair_faces;
    fill->vertex_only_faces += r.vertex_only_faces;
  }
  return PARTS_TAKEN;
}

MESHLARK_END_NAMESPACE
#endif
