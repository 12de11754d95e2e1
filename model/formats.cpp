// SPDX-License-Identifier: MIT
// Telling a file's format from its first bytes, and the passes of the
// readers of STL and PLY over a file's bytes.
#include "model/formats.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/bytes_in/file_reading.h"
#include "model/ply/ply.h"
#include "model/stl/stl.h"
#include "normals/normal.h"

MESHLARK_BEGIN_NAMESPACE

static bool is_space(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Whether [p, end) starts with the word w, followed by white space or the
// end of what is there.
static bool starts_with_word(const unsigned char *p, const unsigned char *end,
                             const char *w) {
  size_t k = std::strlen(w);
  return size_t(end - p) >= k && std::memcmp(p, w, k) == 0 &&
         (size_t(end - p) == k || is_space(p[k]));
}

static bool is_ply(const unsigned char *head, size_t n) {
  return n >= 4 && std::memcmp(head, "ply", 3) == 0 &&
         (head[3] == '\n' || head[3] == '\r');
}

static bool is_solid(const unsigned char *head, size_t n) {
  return starts_with_word(head, head + n, "solid");
}

static uint32_t facet_count(const unsigned char *head) {
  const unsigned char *b = head + 80;
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
         uint32_t(b[3]) << 24;
}

// A byte of the count that no text holds: below the tab, or between the
// carriage return and the blank. A count below 0x09000000 (150 million
// facets) has one in its top byte.
static bool count_is_binary(const unsigned char *head) {
  for (int i = 80; i < 84; i++) {
    if (head[i] < '\t' || (head[i] > '\r' && head[i] < ' ')) {
      return true;
    }
  }
  return false;
}

model_format format_of(const unsigned char *head, size_t n,
                       unsigned long long size) {
  if (is_ply(head, n)) {
    return FORMAT_PLY;
  }
  const unsigned char *end = head + n;
  bool solid = is_solid(head, n);
  if (solid) {
    // The first word after the "solid" line, when the head holds it.
    auto *nl = static_cast<const unsigned char *>(std::memchr(head, '\n', n));
    const unsigned char *p = nl != nullptr ? nl + 1 : end;
    while (p < end && is_space(*p)) {
      p++;
    }
    if (p < end ? starts_with_word(p, end, "facet") ||
                      starts_with_word(p, end, "endsolid")
                : size <= n && size < stl_header_bytes) {
      return FORMAT_STL_ASCII;
    }
  }
  if (size >= (unsigned long long)stl_header_bytes) {
    unsigned long long facets = (size - stl_header_bytes) / stl_facet_bytes;
    bool part = (size - stl_header_bytes) % stl_facet_bytes != 0;
    unsigned long long count = facet_count(head);
    if (count == facets || (part && count == facets + 1) || solid) {
      return FORMAT_STL_BINARY;
    }
  }
  return FORMAT_OBJ;
}

unsigned long long raw_bytes_of(const unsigned char *head, size_t n,
                                unsigned long long room) {
  const unsigned long long all = ~0ull;
  if (n < copied_format_head || is_ply(head, n) || is_solid(head, n)) {
    return all;
  }
  // Text has no control bytes where a binary STL keeps its count.
  unsigned long long need =
      stl_header_bytes + stl_facet_bytes * (facet_count(head) + 1ull);
  return count_is_binary(head) && need <= room ? need : 0;
}

read_status read_other_format(model_format format, int fd, long long size,
                              reading_log *r, model_records *m,
                              double box[6]) {
  read_status status =
      format == FORMAT_PLY         ? read_ply(fd, size, r, m, box)
      : format == FORMAT_STL_ASCII ? read_ascii_stl(fd, size, r, m, box)
                                   : read_binary_stl(fd, size, r, m, box);
  if (status != READ_OK) {
    return status;
  }
  // Printers and slicers stand a part on its z axis.
  m->up_axis = format == FORMAT_PLY ? 1 : 2;
  describe_model(r, m);
  if (r->nothing_to_draw) {
    char *why = r->shape.nothing;
    size_t room = sizeof r->shape.nothing;
    bool stl = format != FORMAT_PLY;
    if (m->num_faces > 0) {
      std::snprintf(why, room, "every %s is left empty",
                    stl ? "facet" : "face");
    } else if (stl) {
      std::snprintf(why, room, "no facets");
    } else if (m->num_vert > 0) {
      std::snprintf(why, room, "a point cloud of %d point%s, no faces",
                    m->num_vert, m->num_vert == 1 ? "" : "s");
    } else {
      std::snprintf(why, room, "no vertices or faces");
    }
  }
  return READ_OK;
}

namespace {

struct bytes_job {
  read_status (*pass)(byte_stream *bytes, void *state);
  void *state;
  char *block;
  read_status status;
  int error;
};

}  // namespace

static const size_t bytes_block = size_t(1) << 18;

static pass_end run_job(file_text *text, void *state) {
  auto *job = static_cast<bytes_job *>(state);
  byte_stream s;
  start_byte_stream(&s, text, job->block, bytes_block);
  job->status = job->pass(&s, job->state);
  job->error = s.error;
  return s.error != 0 ? PASS_FAILED : PASS_DONE;
}

read_status run_bytes_pass(int fd, reading_log *r,
                           read_status (*pass)(byte_stream *bytes,
                                               void *state),
                           void *state) {
  bytes_job job = {pass, state, nullptr, READ_OK, 0};
  if (lseek(fd, 0, SEEK_SET) != 0) {
    fail(r, "%s", std::strerror(errno));
    return READ_UNREADABLE;
  }
  job.block = static_cast<char *>(std::malloc(bytes_block));
  if (job.block == nullptr) {
    fail(r, "out of memory");
    return READ_NO_MEMORY;
  }
  pass_end how = run_over_file(fd, run_job, &job);
  std::free(job.block);
  if (how == PASS_SHRUNK) {
    fail(r, "the file shrank while it was read; not read");
    return READ_CHANGED;
  }
  if (job.error != 0) {
    fail(r, "%s", std::strerror(job.error));
    return READ_UNREADABLE;
  }
  return job.status;
}

void facet_normal(const vert_struct *a, const vert_struct *b,
                  const vert_struct *c, vert_struct *n) {
  get_normal(a->x, a->y, a->z, b->x, b->y, b->z, c->x, c->y, c->z, &n->x,
             &n->y, &n->z);
  normalize(n, 1);
  // Corners far apart can make the sides' product overflow.
  if (!std::isfinite(n->x) || !std::isfinite(n->y) || !std::isfinite(n->z)) {
    *n = vert_struct{0.0, 0.0, 0.0};
  }
}

bool usable_normal(const vert_struct &v) {
  double length = v.x * v.x + v.y * v.y + v.z * v.z;
  return length > 0.0 && std::isfinite(length);
}

MESHLARK_END_NAMESPACE
