// SPDX-License-Identifier: MIT
// This program's reader, through its internal entry point, which returns
// instead of ending the process and lets the benchmark free each model.
#include <cstdio>

#include "bench/loaders.h"
#include "model/obj_reader/reader_tools.h"

namespace {

model_records kept;
double kept_box[6];

}  // namespace

bool load_meshlark(const char *path, std::string *error) {
  empty_box(kept_box);
  read_status status =
      read_records(path, &kept, &kept_box[0], &kept_box[1], &kept_box[2],
                   &kept_box[3], &kept_box[4], &kept_box[5], stderr);
  if (status == READ_OK)
    return true;
  static const char *const reasons[] = {
      "read",           "unreadable",    "changed between the passes",
      "too many lines", "out of memory", "damaged compressed data"};
  *error =
      status < sizeof reasons / sizeof reasons[0] ? reasons[status] : "failed";
  return false;
}

// The records' own size: 24 bytes per vertex, normal and face record, 8 per
// corner entry that the renderer reads.
void describe_meshlark(load_counts *counts) {
  counts->vertices = static_cast<uint64_t>(kept.num_vert);
  counts->normals = static_cast<uint64_t>(kept.num_nvert);
  counts->faces = static_cast<uint64_t>(kept.num_faces);
  counts->normals_flag = kept.normals;
  uint64_t corner_entries = 0, strip_faces = 0;
  for (int i = 0; i < kept.num_faces; ++i) {
    corner_entries += static_cast<uint64_t>(kept.faces[i].num);
    strip_faces += kept.faces[i].tri_strip != 0;
  }
  counts->strip_faces = strip_faces;
  uint64_t normal_entries =
      kept.num_nvert > 0 ? counts->normals : counts->vertices;
  counts->record_bytes =
      sizeof(vert_struct) * (counts->vertices + normal_entries) +
      sizeof(face_struct) * counts->faces +
      sizeof(vert_struct *) * corner_entries;
  for (int k = 0; k < 6; ++k)
    counts->box[k] = kept_box[k];
}

void release_meshlark() { free_models(); }
