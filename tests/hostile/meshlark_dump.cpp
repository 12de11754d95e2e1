// SPDX-License-Identifier: MIT
// A loader without a display: reads a model file exactly as the program does
// (readobj, which ends the process itself on a bad file), tells what the
// first picture would show as the program does, walks every face as the
// renderer does, and prints the model in a plain text form that the
// hostile-corpus test compares and that valgrind runs can be pointed at.
//   meshlark_dump [args...] MODEL
// Exit status: readobj's own when it ends the process; 0 when the model is
// sound; 3 when the model breaks a promise of the records.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "driver/meshlark.h"
#include "fuzz/model_check.h"
#include "model/mesh.h"
#include "model/obj_reader/escape.h"
#include "model/obj_reader/reader_tools.h"

static void print_entry(const model_records *model, const vert_struct *p) {
  long index = -1;
  char place = entry_place(model, p, &index);
  if (place == 0) {
    std::printf(" ?");
  } else {
    std::printf(" %c%ld", place, index);
  }
}

static void print_vert(const char *what, long i, const vert_struct *p) {
  std::printf("%s %ld %.9g %.9g %.9g\n", what, i, p->x, p->y, p->z);
}

// readobj's faces against those of a second, silent reading of the same
// file: same kinds and nums, entries pointing at equal values.
static bool same_faces(const face_struct *faces, int num_faces, int normals,
                       const model_records *model) {
  if (num_faces != model->num_faces || normals != model->normals)
    return false;
  for (int f = 0; f < num_faces; ++f) {
    const face_struct &a = faces[f], &b = model->faces[f];
    if (a.tri_strip != b.tri_strip || a.num != b.num)
      return false;
    for (int s = 0; s < a.num; ++s) {
      if (std::memcmp(a.index[s], b.index[s], sizeof(vert_struct)) != 0)
        return false;
    }
  }
  return true;
}

int main(int argc, char **argv) {
  double box[6], box2[6];
  init_bounding_box(&box[0], &box[1], &box[2], &box[3], &box[4], &box[5]);
  init_bounding_box(&box2[0], &box2[1], &box2[2], &box2[3], &box2[4], &box2[5]);
  int num_faces = 0, normals = 0;
  model_records model;
  const char *path = argv[argc - 1];
  struct stat st;
  face_struct *faces;
  if (stat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    // A pipe gives its text once: one reading, ended as readobj ends it.
    read_status status = read_records(path, &model, &box[0], &box[1], &box[2],
                                      &box[3], &box[4], &box[5], stderr);
    if (status == READ_UNREADABLE)
      std::printf("Error in the file name\n");
    if (status != READ_OK)
      return 1;
    faces = model.faces;
    num_faces = model.num_faces;
    normals = model.normals;
    std::memcpy(box2, box, sizeof box);
    if (model.drawable)
      tell_first_picture(stderr, escaped(path, std::strlen(path)).c_str(),
                         model.vertex_box);
  } else {
    faces = readobj(argc, argv, &num_faces, &normals, &box[0], &box[1], &box[2],
                    &box[3], &box[4], &box[5]);
    if (readobj_records().drawable)
      tell_first_picture(stderr, escaped(path, std::strlen(path)).c_str(),
                         readobj_records().vertex_box);
    // readobj hands out only the face array; the second reading also gives
    // the vertex and normal arrays, so that entries can be named by index.
    if (read_records(path, &model, &box2[0], &box2[1], &box2[2], &box2[3],
                     &box2[4], &box2[5], nullptr) != READ_OK) {
      std::fprintf(stderr, "meshlark_dump: the second reading failed\n");
      return 3;
    }
  }
  std::string what;
  if (!same_faces(faces, num_faces, normals, &model)) {
    what = "readobj and read_records disagree";
  } else if (std::memcmp(box, box2, sizeof box) != 0) {
    what = "the two readings give other boxes";
  } else if (check_model(&model, &what) &&
             check_box(box, model.num_vert, &what)) {
    what.clear();
  }

  std::printf("faces %d normals %d vertices %d\n", num_faces, normals,
              model.num_vert);
  std::printf("box %.9g %.9g %.9g %.9g %.9g %.9g\n", box[0], box[1], box[2],
              box[3], box[4], box[5]);
  for (int f = 0; f < model.num_faces; ++f) {
    const face_struct &face = model.faces[f];
    std::printf("face %d/%d", face.tri_strip, face.num);
    for (int s = 0; s < face.num; ++s)
      print_entry(&model, face.index[s]);
    std::printf("\n");
  }
  for (long i = 0; i < model.num_vert; ++i)
    print_vert("vertex", i, &model.vertices[i]);
  long normal_entries = model.num_nvert > 0 ? model.num_nvert : model.num_vert;
  for (long i = 0; i < normal_entries; ++i)
    print_vert("normal", i, &model.nvertices[i]);

  if (!what.empty()) {
    std::fprintf(stderr, "meshlark_dump: unsound model: %s\n", what.c_str());
    return 3;
  }
  return 0;
}
