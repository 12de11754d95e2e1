// SPDX-License-Identifier: MIT
// The fast path of the binary STL reader, beside the plain reading in
// stl.cpp: the mapped file's facets cut into even shares, each read on a
// thread of its own straight into the records at its place, the pages of
// its share of the records first touched there. A file with a coordinate
// that is not finite, or one that shrinks under the mapping, goes to the
// plain reading, so every message stays that reading's.
#include "normals/fast_paths.h"

#if MESHLARK_FAST_PATHS
#include <atomic>
#include <cmath>

#include "model/bytes_in/file_reading.h"
#include "model/mesh.h"
#include "model/stl/stl.h"
#include "normals/work_in_parts.h"

MESHLARK_BEGIN_NAMESPACE

// Below this many bytes of the file a part costs more in its thread's
// start than it saves.
static const long long least_part_bytes = 1 << 20;

// The most parts worth making: four read a grid of a million facets three
// times as fast as one; five or more gained nothing and now and then took
// several times as long, their first touches of fresh pages waiting on
// each other in the kernel (measured on a 15-processor x86-64 machine).
static const int most_parts = 4;

int binary_stl_parts(long long size, long long facets) {
  const int parts = parts_for(size, least_part_bytes);
  const long long most = facets < most_parts ? facets : most_parts;
  return parts < most ? parts : int(most);
}

namespace {

// A part: the facets from first to end, and the box of their corners.
struct binary_part {
  long long first;
  long long end;
  double box[6];
  bool regular;  // read whole, every coordinate finite
};

struct binary_job {
  long long size;
  const stl_records *t;
  long long facets;
  int parts;
  const char *text;
  binary_part in[most_parts];
  bool taken;
};

}  // namespace

// A part's facets a stretch of the file at a time, each prefaulted in one
// call before it is read and given back after, so that the process holds
// a stretch of the file a part rather than all of it.
static void read_share(binary_job *job, int k) {
  binary_part &p = job->in[k];
  const long long step = (long long)mapped_stretch / stl_facet_bytes;
  for (long long i = p.first; i < p.end;) {
    const long long end = p.end - i > step ? i + step : p.end;
    const char *from = job->text + stl_header_bytes + i * stl_facet_bytes;
    const char *to = job->text + stl_header_bytes + end * stl_facet_bytes;
    prefault_span(from, to);
    if (!take_binary_facets(from, *job->t, i, end, p.box)) {
      return;
    }
    release_span(from, to);
    i = end;
  }
  p.regular = true;
}

static pass_end read_mapped(file_text *text, void *state) {
  auto *job = static_cast<binary_job *>(state);
  if (text->text == nullptr || (long long)text->size != job->size) {
    return PASS_DONE;
  }
  job->text = text->text;
  for (int k = 0; k < job->parts; k++) {
    binary_part &p = job->in[k];
    p.first = job->facets * k / job->parts;
    p.end = job->facets * (k + 1) / job->parts;
    p.box[0] = p.box[2] = p.box[4] = -HUGE_VAL;
    p.box[1] = p.box[3] = p.box[5] = HUGE_VAL;
    p.regular = false;
  }
  std::atomic<bool> shrunk{false};
  auto each = [&](int k) {
    struct piece {
      binary_job *job;
      int k;
    } p = {job, k};
    auto run = [](void *arg) {
      auto *q = static_cast<piece *>(arg);
      read_share(q->job, q->k);
    };
    if (!run_guarded(run, &p)) {
      shrunk.store(true);
    }
  };
  run_in_parts(job->parts, each);
  if (shrunk.load()) {
    return PASS_SHRUNK;
  }
  job->taken = true;
  for (int k = 0; k < job->parts; k++) {
    job->taken = job->taken && job->in[k].regular;
  }
  return PASS_DONE;
}

bool read_binary_stl_fast(int fd, long long size, int parts,
                          const stl_records &t, long long facets,
                          double box[6]) {
  binary_job job;
  job.size = size;
  job.t = &t;
  job.facets = facets;
  job.parts = parts < most_parts ? parts : most_parts;
  job.text = nullptr;
  job.taken = false;
  run_over_file(fd, read_mapped, &job);
  if (!job.taken) {
    return false;
  }
  // Each part's box as its two corners, in order: what widening the box by
  // every corner in turn gives, the strict comparisons keeping the same
  // value on a tie. Every part holds a facet.
  for (int k = 0; k < job.parts; k++) {
    const double *pb = job.in[k].box;
    save_bounding_box(pb[0], pb[2], pb[4], &box[0], &box[1], &box[2], &box[3],
                      &box[4], &box[5]);
    save_bounding_box(pb[1], pb[3], pb[5], &box[0], &box[1], &box[2], &box[3],
                      &box[4], &box[5]);
  }
  return true;
}

MESHLARK_END_NAMESPACE
#endif
