// SPDX-License-Identifier: MIT
// The reference loader: tinyobjloader, as Debian ships it (single precision).
#include <tiny_obj_loader.h>

#include <utility>
#include <vector>

#include "bench/loaders.h"

namespace {

// The model of the last load; it lives until release_tinyobj.
struct tinyobj_model {
  tinyobj::attrib_t attrib;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
};

tinyobj_model kept;

}  // namespace

// No triangulation and no fallback vertex colours: the least work the loader
// can be asked for, so the comparison is with its fastest setting.
bool load_tinyobj(const char *path, std::string *error) {
  std::string warn, err;
  bool ok = tinyobj::LoadObj(&kept.attrib, &kept.shapes, &kept.materials, &warn,
                             &err, path, nullptr, false, false);
  if (!ok)
    *error = err.empty() ? "tinyobjloader failed" : err;
  return ok;
}

void describe_tinyobj(load_counts *counts) {
  const tinyobj::attrib_t &a = kept.attrib;
  counts->vertices = a.vertices.size() / 3;
  counts->normals = a.normals.size() / 3;
  counts->faces = 0;
  counts->strip_faces = 0;
  counts->normals_flag = -1;
  uint64_t bytes = (a.vertices.size() + a.normals.size() + a.texcoords.size() +
                    a.colors.size()) *
                   sizeof(tinyobj::real_t);
  for (const tinyobj::shape_t &s : kept.shapes) {
    const tinyobj::mesh_t &m = s.mesh;
    counts->faces += m.num_face_vertices.size();
    bytes += m.indices.size() * sizeof(tinyobj::index_t) +
             m.num_face_vertices.size() * sizeof(m.num_face_vertices[0]) +
             m.material_ids.size() * sizeof(int) +
             m.smoothing_group_ids.size() * sizeof(unsigned int);
  }
  counts->record_bytes = bytes;
  empty_box(counts->box);
  for (size_t i = 0; i + 2 < a.vertices.size(); i += 3)
    widen_box(counts->box, a.vertices[i], a.vertices[i + 1], a.vertices[i + 2]);
}

void release_tinyobj() {
  tinyobj_model empty;
  std::swap(kept, empty);
}
