// SPDX-License-Identifier: MIT
// The loaders the benchmark compares, behind one small interface.
#pragma once

#include <cstdint>
#include <string>

#include "model/mesh.h"

// What one load found, for the report and the comparison of the loaders.
struct load_counts {
  uint64_t vertices;      // vertex lines
  uint64_t normals;       // normal lines
  uint64_t faces;         // face records ("f" faces for tinyobjloader)
  uint64_t strip_faces;   // faces from "t" and "q" lines (meshlark only)
  uint64_t record_bytes;  // the loaded data's own size
  int normals_flag;       // meshlark's normals flag; -1 for the others
  double
      box[6];  // xmax, xmin, ymax, ymin, zmax, zmin from the usual start values
};

// Each loader: load the file and keep the model (the timed part; false with
// a message in *error on failure), describe the kept model, free it.
bool load_meshlark(const char *path, std::string *error);
void describe_meshlark(load_counts *counts);
void release_meshlark();

bool load_tinyobj(const char *path, std::string *error);
void describe_tinyobj(load_counts *counts);
void release_tinyobj();

// Built when the peers folder holds fast_obj.h (MESHLARK_WITH_FAST_OBJ).
bool load_fast_obj(const char *path, std::string *error);
void describe_fast_obj(load_counts *counts);
void release_fast_obj();

// Widens box (xmax, xmin, ymax, ymin, zmax, zmin) by one point.
inline void widen_box(double *box, double x, double y, double z) {
  const double p[3] = {x, y, z};
  for (int k = 0; k < 3; ++k) {
    if (p[k] < box[2 * k + 1])
      box[2 * k + 1] = p[k];
    if (box[2 * k] < p[k])
      box[2 * k] = p[k];
  }
}

// The empty box: the reader's start values.
inline void empty_box(double *box) {
  init_bounding_box(&box[0], &box[1], &box[2], &box[3], &box[4], &box[5]);
}
