// SPDX-License-Identifier: MIT
// meshlark-thumbnailer: a PNG picture of a model, drawn off-screen by the
// viewer's own drawing, for file managers and scripts. Needs no display.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/meshlark.h"
#include "driver/png_file.h"
#include "driver/shader_cache.h"
#include "model/obj_reader/escape.h"
#include "model/mesh.h"
#include "model/obj_reader/reader_tools.h"
#include "viewer/ogl.h"
#include "viewer/view.h"

// What the thumbnailer refuses, so that no file stalls a file manager: a
// file larger than this, before it is read, or a text (from a pipe or
// decompressed) past it as it comes; and a model whose records need more
// memory than this, from its counted lines after the first pass, then as
// its faces' corners come. The manual page gives both.
constexpr long long file_limit = 256LL << 20;
constexpr long long record_limit = 1LL << 30;

// A file manager waits for its thumbnailer without a limit of its own: the
// whole run, reading and drawing, ends within this many seconds. The
// manual page gives it.
constexpr int time_budget_seconds = 10;

// The picture sizes taken with -s; the freedesktop sizes lie within.
constexpr int default_size = 256;
constexpr int largest_size = 4096;

static const char usage_line[] =
    "usage: meshlark-thumbnailer [-s SIZE] INPUT OUTPUT\n"
    "       meshlark-thumbnailer --window INPUT OUTPUT\n";

static const char help_text[] =
    "Draws the polygon model in INPUT (OBJ-like text, STL or PLY) without\n"
    "a display and saves the picture as a PNG file in OUTPUT.\n"
    "\n"
    "  -s SIZE   a thumbnail of SIZE x SIZE pixels (default 256, at most\n"
    "            4096): the whole model centred, on a transparent background\n"
    "  --window  the viewer's first frame instead: 320 x 480, black, as\n"
    "            meshlark's window shows it\n"
    "\n"
    "Exit status 0, or 1 with one line on standard error; OUTPUT is then\n"
    "left as it was, or empty when writing it failed. See\n"
    "meshlark-thumbnailer(1).\n";

[[noreturn]] static void usage() {
  std::fputs(usage_line, stderr);
  std::exit(1);
}

// The one line of a failure: the program, the input's name (escaped, so
// the line stays one line whatever the name holds) and why.
[[noreturn]] static void fail(const char *input, const char *why) {
  std::fprintf(stderr, "meshlark-thumbnailer: %s: %s\n",
               escaped(input, std::strlen(input)).c_str(), why);
  std::exit(1);
}

// The size -s gives: decimal digits alone (no sign, no blanks) for a number
// from 1 to largest_size; 0 for anything else.
static int size_of(const char *text) {
  long size = 0;
  for (const char *p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9' || size > largest_size)
      return 0;
    size = size * 10 + (*p - '0');
  }
  return size <= largest_size ? int(size) : 0;
}

// What the command line asks for.
struct request {
  bool window = false;  // the window's first frame instead of a thumbnail
  int size = default_size;
  const char *input = nullptr;
  const char *output = nullptr;
};

// Reads the command line; --help and --version are answered here, and a
// command line that asks for no picture ends the program.
static request read_command_line(int argc, char **argv) {
  request asked;
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(usage_line, stdout);
    std::fputs(help_text, stdout);
    std::exit(0);
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("meshlark-thumbnailer %s\n", MESHLARK_VERSION);
    std::exit(0);
  }
  int i = 1;
  if (i < argc && std::strcmp(argv[i], "--window") == 0) {
    asked.window = true;
    ++i;
  } else if (i < argc && std::strcmp(argv[i], "-s") == 0) {
    if (i + 1 >= argc)
      usage();
    const int size = size_of(argv[i + 1]);
    if (size == 0) {
      std::fprintf(stderr,
                   "meshlark-thumbnailer: the size must be a whole number "
                   "from 1 to %d\n",
                   largest_size);
      std::exit(1);
    }
    asked.size = size;
    i += 2;
  } else if (i < argc && std::strcmp(argv[i], "--") == 0) {
    ++i;
  }
  if (argc - i != 2)
    usage();
  asked.input = argv[i];
  asked.output = argv[i + 1];
  return asked;
}

// Reads the model within the thumbnailer's limits into *model and box
// (xmax, xmin, ymax, ymin, zmax, zmin); a model that cannot be read or has
// nothing to draw ends the program with its reason.
static void read_model(const request &asked, model_records *model,
                       double box[6]) {
  const char *input = asked.input;
  struct stat st;
  if (stat(input, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > file_limit) {
    char why[64];
    std::snprintf(why, sizeof why,
                  "larger than %lld MB; too large for a picture",
                  file_limit >> 20);
    fail(input, why);
  }

  set_record_limit(record_limit);
  set_text_limit(file_limit);
  set_picture_extras(!asked.window);
  // The reader's warnings are kept back: a picture is made all the same,
  // and only a failure's reason is told.
  init_bounding_box(&box[0], &box[1], &box[2], &box[3], &box[4], &box[5]);
  if (read_records(input, model, &box[0], &box[1], &box[2], &box[3], &box[4],
                   &box[5], nullptr) != READ_OK)
    fail(input, model->failure);
  // A thumbnail draws line and point elements and bare vertices too, and
  // says itself when nothing is drawn; it fits what it draws. The window's
  // picture is fitted as the window is, from the box the program's start
  // values widen.
  if (asked.window && !model->drawable)
    fail(input, "nothing to draw");
}

// Whether the memory limits leave room to draw a picture of area pixels
// with as many llvmpipe threads once the model is read. Mesa's own
// allocations do not all fail cleanly: under an address-space or data limit
// a little too low it crashes in its C code (a segfault, a double free) or
// LLVM aborts, where no handler of ours is asked. So what the drawing takes
// is told beforehand: llvmpipe with LLVM, each rendering thread (at most
// 32) with its stack and malloc arena, and by the pixel the colour
// and depth buffers, the scene's bins, our read-back and the PNG rows.
// Measured with Mesa 22.3 on x86-64, the torus and a 1 M-triangle grid:
// what a run took beyond what it held here (the address space at its peak;
// the data limit from which every run drew), and limits under which runs
// crashed (in MB, as ulimit -v and -d take them, in thousands):
//   threads, size    space        data        crashed under
//   1, 256           493 MiB      58-81 MiB   -v 450
//   1, 1024          492-493      58-101      -v 450, -d 180
//   1, 2048          506-517      117-140     -v 470, -d 60
//   1, 4096          638-663      253-277     -v 300-375, -d 80-140, 230-270
//   2, 4096          782                      -v 400
//   15, 256          2508         273         -d 150-270
//   15, 4096         2679         501         -v 300-2250, -d 430-500
// Lower limits drew in some runs and failed cleanly in others. The figures
// below lie 40-290 MiB above what was taken.
// A thumbnail drawn in parts takes for each part past the first a context
// with its picture, two threads and their pieces, and the part's pixels
// read back: at 256 pixels, 93-106 MiB more address space a part at its
// peak and 24 MiB more resident, both with 1 and with 15 threads (the
// rendering threads are the display's, shared by the contexts); about 16
// bytes a pixel more at 4096.
static bool fits_limits(long long threads, long long area, long long parts) {
  const long long mib = 1LL << 20;
  const long long space = 540 * mib + (threads - 1) * 160 * mib + 12 * area +
                          (parts - 1) * (128 * mib + 24 * area);
  const long long data = 128 * mib + (threads - 1) * 20 * mib + 14 * area +
                         (parts - 1) * (48 * mib + 24 * area);
  size_t space_room, data_room;
  limit_rooms(&space_room, &data_room);
  return space_room >= size_t(space) && data_room >= size_t(data);
}

// Whether the picture can be drawn within the limits. The threads take
// most of the room, so where the limits leave too little for one a
// processor, llvmpipe is given as many as fit (LP_NUM_THREADS, unless it
// was set) and the picture is drawn more slowly rather than not at all.
static bool room_to_draw(long long area, long long *threads) {
  if (const char *asked = std::getenv("LP_NUM_THREADS")) {
    *threads = std::clamp(std::atoll(asked), 1LL, 32LL);
    return fits_limits(*threads, area, 1);
  }
  const long long online = std::clamp(
      static_cast<long long>(sysconf(_SC_NPROCESSORS_ONLN)), 1LL, 32LL);
  *threads = online;
  while (*threads > 1 && !fits_limits(*threads, area, 1))
    --*threads;
  if (!fits_limits(*threads, area, 1))
    return false;
  if (*threads < online)
    setenv("LP_NUM_THREADS", std::to_string(*threads).c_str(), 1);
  return true;
}

// A thumbnail's faces are drawn in parts at once, a context and a thread
// each (see draw_thumbnail), one a part_triangles triangles, at most
// largest_parts and one a processor, for pictures of at most largest_parted
// pixels, and as many as the memory limits leave room for beside the
// threads room_to_draw chose. Each part's context costs about 2 ms to
// open: a 300 thousand-triangle STL grid at 256 pixels takes 80 ms in two
// parts against 100 in one, a million 120 against 175 in four (about as
// many in three or six), one of 69 thousand is slower in two. Past 1024
// square a part's pixels cost more than it saves. MESHLARK_THUMBNAIL_PARTS
// asks for a number, within the limits, so that the pictures can be
// compared.
constexpr long long part_triangles = 250000;
constexpr long long largest_parts = 4;
constexpr long long largest_parted = 1024LL * 1024;

static int parts_to_draw(const model_records &model, long long area,
                         long long threads) {
  long long parts;
  if (const char *asked = std::getenv("MESHLARK_THUMBNAIL_PARTS")) {
    parts = std::clamp(std::atoll(asked), 1LL, 32LL);
  } else {
    const long long triangles =
        thumbnail_vertices(model, 3 * part_triangles * largest_parts) / 3;
    const long long online = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
    parts = area > largest_parted
                ? 1
                : std::clamp(triangles / part_triangles, 1LL,
                             std::min(largest_parts, online));
  }
  while (parts > 1 && !fits_limits(threads, area, parts))
    --parts;
  return int(parts);
}

// The line a run past its time ends with, made before the clock starts:
// the alarm's handler may only write it.
static char late_line[600];
static size_t late_length = 0;

static void on_alarm(int) {
  ssize_t ignored = write(STDERR_FILENO, late_line, late_length);
  (void)ignored;
  _exit(1);
}

// Past the budget, wherever the run is (the reading, Mesa's drawing), the
// process ends with its one line. The drawing also reads the clock between
// its pieces and stops a second before, to say so itself.
static std::chrono::steady_clock::time_point start_clock(const char *input) {
  const auto start = std::chrono::steady_clock::now();
  const int got = std::snprintf(
      late_line, sizeof late_line,
      "meshlark-thumbnailer: %s: not done within %d s; too slow for a "
      "thumbnail\n",
      escaped(input, std::strlen(input)).c_str(), time_budget_seconds);
  late_length = got < 0 ? 0 : std::min(size_t(got), sizeof late_line - 1);
  if (late_length > 0 && late_line[late_length - 1] != '\n')
    late_line[late_length - 1] = '\n';
  struct sigaction act = {};
  act.sa_handler = on_alarm;
  sigemptyset(&act.sa_mask);
  sigaction(SIGALRM, &act, nullptr);
  alarm(time_budget_seconds);
  return start + std::chrono::seconds(time_budget_seconds - 1);
}

// Writes the picture into OUTPUT, unless OUTPUT is INPUT itself (by another
// name, too); a failure ends the program with OUTPUT's name and the reason.
static void write_output(const request &asked, const unsigned char *pixels,
                         int w, int h) {
  struct stat in, out;
  const bool itself = stat(asked.input, &in) == 0 &&
                      stat(asked.output, &out) == 0 &&
                      in.st_dev == out.st_dev && in.st_ino == out.st_ino;
  const char *why = itself ? "is the input file; not written over"
                           : write_png_file(asked.output, pixels, w, h);
  if (why != nullptr) {
    std::fprintf(stderr, "meshlark-thumbnailer: %s: %s\n",
                 escaped(asked.output, std::strlen(asked.output)).c_str(), why);
    std::exit(1);
  }
}

int main(int argc, char **argv) {
  if (!open_standard_streams())
    return 1;
  const request asked = read_command_line(argc, argv);
  const auto deadline = start_clock(asked.input);
  const long long side = asked.size;
  const long long area =
      asked.window ? (long long)window_width * window_height : side * side;
  model_records model;
  double box[6];
  read_model(asked, &model, box);
  tell_out_of_memory("meshlark-thumbnailer", asked.input);

  const unsigned char *pixels = nullptr;
  int w = 0, h = 0;
  long long threads = 1;
  if (!room_to_draw(area, &threads))
    fail(asked.input, "out of memory");
  const int parts = asked.window ? 1 : parts_to_draw(model, area, threads);
  choose_shader_compile(area);
  if (!asked.window)
    choose_vertex_stage(thumbnail_vertices(model, largest_interpreted));
  const char *why =
      asked.window ? draw_first_frame(model.faces, model.num_faces,
                                      model.normals, box, &pixels, &w, &h)
                   : draw_thumbnail(model, model.up_axis == 2 ? UP_Z : UP_Y,
                                    asked.size, parts, deadline, &pixels, &w,
                                    &h);
  if (why != nullptr)
    fail(asked.input, why);
  // The picture is made: its writing is not cut off half-way.
  alarm(0);
  write_output(asked, pixels, w, h);
  return 0;
}
