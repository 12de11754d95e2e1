// SPDX-License-Identifier: MIT
// meshlark-thumbnailer as a file manager and a script run it: pictures of
// the sample models and of boxes placed and shaped to defeat a naive fit,
// every size a file manager asks for, the window's first frame, and
// failures that leave the output as it was.
#include <gtest/gtest.h>

#include <csignal>
#include <png.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/thumbnailer/png_picture.h"
#include "tests/thumbnailer/thumbnailer_fixture.h"

namespace {

namespace fs = std::filesystem;

// A box with its centre at (cx, cy, cz) and half sides hx, hy, hz, as twelve
// triangles.
std::string box_model(double cx, double cy, double cz, double hx, double hy,
                      double hz) {
  std::ostringstream text;
  text.precision(17);
  for (int i = 0; i < 8; ++i)
    text << "v " << cx + (i & 1 ? hx : -hx) << " " << cy + (i & 2 ? hy : -hy)
         << " " << cz + (i & 4 ? hz : -hz) << "\n";
  const int quads[6][4] = {{1, 2, 4, 3}, {5, 6, 8, 7}, {1, 2, 6, 5},
                           {3, 4, 8, 7}, {1, 3, 7, 5}, {2, 4, 8, 6}};
  for (const auto &q : quads)
    text << "f " << q[0] << " " << q[1] << " " << q[2] << "\nf " << q[0] << " "
         << q[2] << " " << q[3] << "\n";
  return text.str();
}

// How far a box of half sides hx, hy, hz reaches across and down the
// picture in the thumbnail's three-quarter view along (-1, -0.5, -1): the
// picture's x axis is (1, 0, -1) / sqrt 2, its y axis (-1, 4, -1) / sqrt 18.
double outline_across(double hx, double, double hz) {
  return (hx + hz) / std::sqrt(2.0);
}
double outline_down(double hx, double hy, double hz) {
  return (hx + 4 * hy + hz) / std::sqrt(18.0);
}

// A thumbnail shows the whole model centred: drawn pixels within the
// margin, the larger side filling most of the picture, the background
// fully transparent and the model's pixels fully opaque and lit.
void expect_thumbnail(const png_picture &p, int size, const std::string &what,
                      bool own_colours = false) {
  ASSERT_EQ(p.width, size) << what;
  ASSERT_EQ(p.height, size) << what;
  EXPECT_EQ(p.color_type, PNG_COLOR_TYPE_RGB_ALPHA) << what;
  const covered c = coverage(p);
  ASSERT_GT(c.count, 0) << what << ": nothing drawn";
  const int margin = size / 40;
  EXPECT_GE(c.min_x, margin) << what << ": cut at the left";
  EXPECT_GE(c.min_y, margin) << what << ": cut at the top";
  EXPECT_LT(c.max_x, size - margin) << what << ": cut at the right";
  EXPECT_LT(c.max_y, size - margin) << what << ": cut at the bottom";
  EXPECT_NEAR(c.centre_x(), size / 2.0, size / 50.0 + 1) << what;
  EXPECT_NEAR(c.centre_y(), size / 2.0, size / 50.0 + 1) << what;
  EXPECT_GE(std::max(c.across(), c.down()), size * 85 / 100) << what;
  int lit = 0;
  for (int i = 0; i < size * size; ++i) {
    const unsigned char *q = p.rgba.data() + size_t(i) * 4;
    if (q[3] == 0) {
      EXPECT_EQ(q[0] | q[1] | q[2], 0) << what << ": coloured background";
      continue;
    }
    EXPECT_EQ(q[3], 255) << what;
    // The viewer's cyan, lit; or the model's own colours (the sample's
    // greens and whites).
    lit += own_colours ? q[1] >= q[2] : q[1] > q[0] && q[2] > q[0];
  }
  EXPECT_GT(lit, c.count / 2) << what;
}

TEST_F(Thumbnailer, EverySampleModelWholeAndCentred) {
  for (const auto &entry : fs::directory_iterator(MESHLARK_MODELS)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".obj" && ext != ".stl" && ext != ".ply")
      continue;
    const std::string out = dir_ + "/" + entry.path().stem().string() + ".png";
    const child_result r = run({entry.path().string(), out});
    ASSERT_TRUE(r.exited && r.status == 0) << entry.path() << ": " << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    // The hills have colours of their own; the point cloud is drawn as
    // points.
    expect_thumbnail(read_png(out), 256, entry.path().string(),
                     entry.path().filename() == "hills.ply");
  }
}

// Boxes far from the origin (past the viewer's empty-box start values, too),
// square, wide, tall and deep: each whole, centred and of its own shape in
// the three-quarter view.
TEST_F(Thumbnailer, BoxesOfEveryPlaceAndShapeFit) {
  const struct {
    const char *name;
    double cx, cy, cz, hx, hy, hz;
  } cases[] = {
      {"square", 0, 0, 0, 1, 1, 1},
      {"far", 5000, -3000, 2000, 2, 2, 2},
      {"beyond_start_values", 250000, 250000, -250000, 10, 10, 10},
      {"tiny", 0.001, 0.002, 0, 1e-4, 1e-4, 1e-4},
      {"wide", 0, 0, 0, 10, 2, 1},
      {"tall", 3, 3, 3, 1, 4, 1},
      {"deep", 0, 0, 0, 1, 1, 5000},
      {"flat", 0, 0, 0, 3, 0, 2},
  };
  for (const auto &c : cases) {
    const std::string model =
        write(std::string(c.name) + ".obj",
              box_model(c.cx, c.cy, c.cz, c.hx, c.hy, c.hz));
    const std::string out = dir_ + "/" + c.name + ".png";
    const child_result r = run({model, out});
    ASSERT_TRUE(r.exited && r.status == 0) << c.name << ": " << r.err;
    const png_picture p = read_png(out);
    expect_thumbnail(p, 256, c.name);
    const covered cov = coverage(p);
    const double shape =
        outline_across(c.hx, c.hy, c.hz) / outline_down(c.hx, c.hy, c.hz);
    EXPECT_NEAR(double(cov.across()) / cov.down(), shape, 0.05 * shape)
        << c.name << ": " << cov.across() << " x " << cov.down();
  }
}

TEST_F(Thumbnailer, EveryFreedesktopSizeAndAnExistingOutputReplaced) {
  const std::string model = std::string(MESHLARK_MODELS) + "/torus.obj";
  for (int size : {128, 256, 512, 1024}) {
    const std::string out = write("torus.png", "an older picture");
    const child_result r = run({"-s", std::to_string(size), model, out});
    ASSERT_TRUE(r.exited && r.status == 0) << size << ": " << r.err;
    expect_thumbnail(read_png(out), size, "torus at " + std::to_string(size));
    EXPECT_EQ(files(), std::vector<std::string>{"torus.png"});
  }
}

// The window's picture: 320 x 480, opaque, black around the model.
TEST_F(Thumbnailer, WindowPictureIsOpaqueAndOfTheWindowsSize) {
  const std::string out = dir_ + "/window.png";
  const child_result r =
      run({"--window", std::string(MESHLARK_MODELS) + "/globe.obj", out});
  ASSERT_TRUE(r.exited && r.status == 0) << r.err;
  const png_picture p = read_png(out);
  ASSERT_EQ(p.width, 320);
  ASSERT_EQ(p.height, 480);
  for (size_t i = 3; i < p.rgba.size(); i += 4)
    ASSERT_EQ(p.rgba[i], 255) << "pixel " << i / 4;
  const unsigned char *corner = p.at(0, 0);
  EXPECT_EQ(corner[0] | corner[1] | corner[2], 0);
  EXPECT_GT(coverage(p, true).count, 1000);
}

// Every failure: status 1, one line on standard error that names the
// input, the old output untouched and no file left behind.
TEST_F(Thumbnailer, FailuresLeaveTheOutputAsItWas) {
  const std::string empty = write("empty.obj", "");
  const std::string flat = write("flat.obj",
                                 "v 0 0 0\nv 1 1 1\nv 2 2 2\n"
                                 "f 1 2 3\nf 1 1 2\n");
  const std::string no_vertices = write("faces.obj", "f 1 2 3\n");
  const std::string model = write("box.obj", box_model(0, 0, 0, 1, 1, 1));
  // Past the file limit: a sparse file, refused before it is read.
  const std::string huge = dir_ + "/huge.obj";
  ASSERT_EQ(truncate(write("huge.obj", "v 0 0 0\n").c_str(), 257LL << 20), 0);
  // Under the file limit but past the records' limit: 23 million empty face
  // lines would need more than 1 GB of records.
  const std::string many = dir_ + "/many.obj";
  {
    std::string lines;
    for (int i = 0; i < 23000000; ++i)
      lines += "f\n";
    std::ofstream(many, std::ios::binary) << lines;
  }
  const std::string out = write("out.png", "an older picture");
  const struct {
    std::vector<std::string> args;
    const char *told;
    std::vector<std::string> env = {};
  } cases[] = {
      {{dir_ + "/missing.obj", out}, "missing.obj: No such file"},
      {{dir_ + "/a: b.obj", out}, "/a: b.obj: No such file"},
      // A name shown escaped keeps its reason too.
      {{dir_ + "/new\nline.obj", out},
       "/new\\nline.obj: No such file or directory"},
      {{dir_, out}, ": "},
      {{empty, out}, "empty.obj: nothing to draw"},
      {{flat, out}, "flat.obj: nothing to draw: the faces have no area"},
      {{no_vertices, out}, "faces.obj: nothing to draw: no face has three"},
      {{huge, out}, "huge.obj: larger than 256 MB"},
      {{many, out}, "many.obj: its 0 vertices and 23000000 faces need more"},
      {{"-s", "0", model, out}, "the size must be"},
      {{"-s", "4097", model, out}, "the size must be"},
      {{"-s", "12x", model, out}, "the size must be"},
      // Digits alone: a blank before or after is refused alike.
      {{"-s", " 12", model, out}, "the size must be"},
      {{"-s", "12 ", model, out}, "the size must be"},
      {{"-s", "+12", model, out}, "the size must be"},
      {{"-s", "99999999999999999999", model, out}, "the size must be"},
      {{"-s"}, "usage: "},
      {{model}, "usage: "},
      {{model, dir_ + "/no-folder/out.png"}, "no-folder/out.png: No such"},
      {{model, dir_}, ": Is a directory"},
      {{model, dir_ + "/"}, "/: Is a directory"},
      {{model, dir_ + "/new-folder/"}, "/new-folder/: Is a directory"},
      // The model itself, by its own name and by a link: never written over.
      {{model, model}, "box.obj: is the input file; not written over"},
      {{model, dir_ + "/./box.obj"}, "box.obj: is the input file"},
      // No EGL vendor to draw with: the picture cannot be made.
      {{model, out},
       "box.obj: no EGL",
       {"__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/vendor.json"}},
  };
  const std::vector<std::string> before = files();
  for (const auto &c : cases) {
    const child_result r = run(c.args, c.env);
    const std::string what = c.args.back() + " after " + c.args.front();
    EXPECT_TRUE(r.exited && r.status == 1) << what << ": " << r.err;
    EXPECT_NE(r.err.find(c.told), std::string::npos) << what << ": " << r.err;
    const std::string first = r.err.substr(0, r.err.find('\n') + 1);
    if (first.rfind("usage: ", 0) != 0) {
      EXPECT_EQ(r.err.rfind("meshlark-thumbnailer: ", 0), 0u) << r.err;
      EXPECT_EQ(first, r.err) << what << ": more than one line";
    }
    EXPECT_EQ(file_text(out), "an older picture") << what;
    EXPECT_EQ(file_text(model), box_model(0, 0, 0, 1, 1, 1)) << what;
    EXPECT_EQ(files(), before) << what;
  }
}

// Memory that runs out while the picture is made is one line and status 1,
// never a crash: the torus at 4096 pixels with one rasteriser thread, under
// address-space (-v) and data (-d) limits too low to draw it, at some of
// which Mesa, asked to draw, crashed in its own code (a segfault at -v
// 375000 and -d 100000, LLVM's abort at -d 80000, where the picture's memory
// was not checked first). They are refused before Mesa starts; limits well
// above what the drawing takes still give the picture.
TEST_F(Thumbnailer, MemoryRunOutWhileDrawingIsOneLine) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory needs the address space";
#endif
  const std::string torus = std::string(MESHLARK_MODELS) + "/torus.obj";
  const std::string out = dir_ + "/torus.png";
  const struct {
    const char *limit;  // in KiB, as ulimit takes it
    bool drawn;
    const char *threads = "LP_NUM_THREADS=1";
  } cases[] = {
      {"-v 300000", false},
      {"-v 375000", false},
      {"-v 450000", false},
      {"-d 80000", false},
      {"-d 100000", false},
      {"-d 140000", false},
      {"-v 1000000", true},
      {"-d 500000", true},
      // Room for one rendering thread, not for one a processor: drawn
      // with fewer threads rather than refused.
      {"-v 850000", true, "LP_NUM_THREADS"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.limit) + ", " + c.threads);
    const child_result r = run_child(
        {"/bin/sh", "-c", std::string("ulimit ") + c.limit + " && exec \"$@\"",
         "sh", MESHLARK_THUMBNAILER, "-s", "4096", torus, out},
        60, {c.threads});
    if (c.drawn) {
      EXPECT_TRUE(r.exited && r.status == 0) << r.err;
      continue;
    }
    EXPECT_TRUE(r.exited && r.status == 1) << "signal " << r.signal << r.err;
    EXPECT_EQ(r.err, "meshlark-thumbnailer: " + torus + ": out of memory\n");
  }
}

// The picture is made where there is no display: nothing of X is linked.
TEST(ThumbnailerProgram, LinksNoXLibrary) {
  const child_result r =
      run_child({"/usr/bin/readelf", "-d", MESHLARK_THUMBNAILER}, 30);
  ASSERT_TRUE(r.exited && r.status == 0) << r.err;
  EXPECT_NE(r.out.find("libEGL"), std::string::npos) << r.out;
  for (const char *x : {"libX11", "libxcb", "libGLX", "libGL.so"})
    EXPECT_EQ(r.out.find(x), std::string::npos) << x << " in\n" << r.out;
}

}  // namespace
