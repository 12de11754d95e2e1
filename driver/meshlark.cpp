// SPDX-License-Identifier: MIT
// Meshlark's entry point: reads the model named by the last argument and
// hands it to the viewer.
#include "driver/meshlark.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "model/mesh.h"
#include "model/obj_reader/escape.h"
#include "model/obj_reader/reader_tools.h"
#ifdef MESHLARK_WITH_VIEWER
#include "viewer/ogl.h"
#endif

// What --help prints: the command line and the controls in short; the
// manual page says what each control really does to the picture.
static const char usage_text[] =
    "usage: meshlark MODEL-FILE\n"
    "Shows the polygon model in MODEL-FILE (OBJ-like text, STL or PLY) in\n"
    "a 320x480 window, fitted and lit, and prints one timing line per frame.\n"
    "\n"
    "  Left, Right arrow  yaw -5, +5 degrees (the picture turns and swings)\n"
    "  Up, Down arrow     pitch -5, +5 degrees\n"
    "  left drag          across: pitch, up and down: yaw; shown on release\n"
    "  right drag         below the press point: faster left drags; above: "
    "slower\n"
    "  middle button      back to the start\n"
    "  Escape             quit\n"
    "\n"
    "meshlark --version prints the version. See meshlark(1).\n";

// The model's path is the last argument and a file may be called anything,
// so a word is an option only when it stands alone and names no file.
static bool is_option(int argc, char **argv, const char *option) {
  struct stat st;
  return argc == 2 && std::strcmp(argv[1], option) == 0 &&
         lstat(argv[1], &st) != 0;
}

// An answer that did not reach standard output (a full disk, say) is an
// error of its own, told as GNU programs tell it.
static int finish_answer() {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout))
    return 0;
  std::fprintf(stderr, "meshlark: cannot write standard output: %s\n",
               std::strerror(errno != 0 ? errno : EIO));
  return 1;
}

int main(int argc, char **argv) {
  if (!open_standard_streams()) {
    return 1;
  }
  if (is_option(argc, argv, "--help") || is_option(argc, argv, "-h")) {
    std::fputs(usage_text, stdout);
    return finish_answer();
  }
  if (is_option(argc, argv, "--version")) {
    std::printf("meshlark %s\n", MESHLARK_VERSION);
    return finish_answer();
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: meshlark MODEL-FILE\n");
    return 1;
  }
  face_struct *faces;
  int num_faces = 0;
  int normals = 0;
  double xmax, xmin, ymax, ymin, zmax, zmin;

  init_bounding_box(&xmax, &xmin, &ymax, &ymin, &zmax, &zmin);
  // The last argument is the model; a file that cannot be read ends the
  // program inside readobj.
  faces = readobj(argc, argv, &num_faces, &normals, &xmax, &xmin, &ymax, &ymin,
                  &zmax, &zmin);
#ifdef MESHLARK_WITH_VIEWER
  // After the reader's words on the file, the program's on what the window
  // will show of it, from the box of the vertices alone: the start values
  // in the fit's box would hide a model beyond them.
  const model_records &model = readobj_records();
  if (model.drawable) {
    const char *name = argv[argc - 1];
    tell_first_picture(stderr, escaped(name, std::strlen(name)).c_str(),
                       model.vertex_box);
  }
  tell_out_of_memory("meshlark", argv[argc - 1]);
  init_display(xmax, xmin, ymax, ymin, zmax, zmin);
  draw(faces, num_faces, normals);  // never returns
#else
  (void)faces;
#endif
  return 0;
}
