// SPDX-License-Identifier: MIT
// The program's reader against the reference.
#include "fuzz/reference_check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/model_check.h"
#include "model/obj_reader/reader_tools.h"

namespace {

// One reading, by either reader, with its box and messages.
struct reading_seen {
  read_status status;
  model_records m;
  double box[6];
  std::string messages;
};

using reader = read_status (*)(const char *, model_records *, double *,
                               double *, double *, double *, double *, double *,
                               FILE *);

void read_with(reader read, const char *path, reading_seen *r) {
  double *b = r->box;
  // Both readers start from the same box, so any difference between the two boxes afterwards comes
  // from the reading itself.
  init_bounding_box(&b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
  char *text = nullptr;
  size_t size = 0;
  FILE *messages = open_memstream(&text, &size);
  r->status = read(path, &r->m, &r->box[0], &r->box[1], &r->box[2], &r->box[3],
                   &r->box[4], &r->box[5], messages);
  // The stream must be closed first: open_memstream brings text and size up to date only on a
  // flush or close. The buffer is then the caller's to free.
  std::fclose(messages);
  r->messages.assign(text, size);
  std::free(text);
}

std::string vert_text(const vert_struct &v) {
  char text[120];
  // Hexadecimal floats show a double exactly, so values that differ only in the last bit print
  // differently. A finite one takes at most 24 characters, so three with the punctuation need 78
  // of the 120.
  std::snprintf(text, sizeof text, "(%a, %a, %a)", v.x, v.y, v.z);
  return text;
}

bool differ(std::string *what, const std::string &text) {
  *what = text;
  return false;
}

bool same_arrays(const char *name, const vert_struct *a, const vert_struct *b,
                 long count, std::string *what) {
  for (long i = 0; i < count; ++i) {
    // The bytes are compared, not the values: 0.0 against -0.0 counts as a difference, and a NaN
    // equals another with the same bits.
    if (std::memcmp(&a[i], &b[i], sizeof(vert_struct)) != 0) {
      return differ(what, std::string(name) + " " + std::to_string(i) + ": " +
                              vert_text(a[i]) + " against the reference's " +
                              vert_text(b[i]));
    }
  }
  return true;
}

bool same_readings(const reading_seen &a, const reading_seen &b,
                   std::string *what) {
  // Messages are compared before the status, so two failed readings must also have said the same.
  if (a.messages != b.messages) {
    return differ(what, "messages\n" + a.messages +
                            "against the reference's\n" + b.messages);
  }
  if (a.status != b.status) {
    return differ(what, "status " + std::to_string(a.status) + " against " +
                            std::to_string(b.status));
  }
  if (a.status != READ_OK) {
    return true;  // nothing useful was built
  }
  const model_records &x = a.m, &y = b.m;
  // Equal counts are a precondition for the loops below, which index both models with the counts
  // of x.
  if (x.num_faces != y.num_faces || x.num_vert != y.num_vert ||
      x.num_nvert != y.num_nvert || x.normals != y.normals ||
      x.warnings != y.warnings) {
    return differ(what, "counts, normals flag or warnings");
  }
  if (std::memcmp(a.box, b.box, sizeof a.box) != 0) {
    return differ(what, "bounding box");
  }
  // Without normal lines there is one normal per vertex: 0 normal lines and 8 vertices give 8
  // entries to compare.
  long normal_entries = x.num_nvert > 0 ? x.num_nvert : x.num_vert;
  if (!same_arrays("vertex", x.vertices, y.vertices, x.num_vert, what) ||
      !same_arrays("normal", x.nvertices, y.nvertices, normal_entries, what)) {
    return false;
  }
  for (int f = 0; f < x.num_faces; ++f) {
    const face_struct &p = x.faces[f], &q = y.faces[f];
    std::string at = "face " + std::to_string(f) + ": ";
    if (p.tri_strip != q.tri_strip || p.num != q.num) {
      return differ(what, at + "kind " + std::to_string(p.tri_strip) + " num " +
                              std::to_string(p.num) + " against " +
                              std::to_string(q.tri_strip) + " num " +
                              std::to_string(q.num));
    }
    for (int s = 0; s < p.num; ++s) {
      // The two models have separate arrays, so raw pointers can't be compared. Each becomes an
      // array letter and an index, such as V and 5; a pointer outside both arrays leaves -1.
      long i = -1, j = -1;
      char place = entry_place(&x, p.index[s], &i);
      char other = entry_place(&y, q.index[s], &j);
      if (place != other || i != j) {
        return differ(what, at + "entry " + std::to_string(s) + " " +
                                (place ? std::string(1, place) : "?") +
                                std::to_string(i) + " against " +
                                (other ? std::string(1, other) : "?") +
                                std::to_string(j));
      }
    }
  }
  return true;
}

}  // namespace

bool same_as_reference(const char *path, std::string *what,
                       reading_check check) {
  reading_seen fast, plain;
  read_with(read_records, path, &fast);
  read_with(meshlark_reference::read_records, path, &plain);
  // The optional check runs first, and if it fails the comparison is skipped, which leaves *what
  // as the check set it.
  bool same =
      (check == nullptr || check(fast.status, &fast.m, fast.box, what)) &&
      same_readings(fast, plain, what);
  // Both models are freed only now, because the comparison follows pointers into each.
  free_models();
  meshlark_reference::free_models();
  return same;
}
