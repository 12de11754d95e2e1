// SPDX-License-Identifier: MIT
// meshlark-thumbnailer --window against the viewer's real window: the same
// sample model drawn by the program under Xvfb and off-screen must cover
// the same pixels, with no channel more than one level apart.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/session.h"
#include "tests/support/child.h"
#include "tests/thumbnailer/png_picture.h"

namespace {

namespace fs = std::filesystem;

// The sample models of every format that have faces to draw (the point
// cloud has none), by file name.
std::vector<std::string> sample_models() {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(MESHLARK_MODELS)) {
    // The extension keeps its dot and its case, so a file ending in .OBJ would not be picked.
    const std::string ext = entry.path().extension().string();
    if ((ext == ".obj" || ext == ".stl" || ext == ".ply") &&
        entry.path().filename() != "cloud.ply")
      names.push_back(entry.path().filename().string());
  }
  // A directory is listed in no fixed order; sorting gives the tests the same order on every run.
  std::sort(names.begin(), names.end());
  return names;
}

class WindowPicture : public ::testing::TestWithParam<std::string> {};

TEST_P(WindowPicture, MatchesTheViewersFirstFrame) {
  const std::string model =
      std::string(MESHLARK_MODELS) + "/" + GetParam();
  // mkdtemp writes the chosen name over the six X characters in place, so the string must be
  // writable.
  std::string dir =
      (fs::temp_directory_path() / "meshlark-window-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string out = dir + "/window.png";
  const child_result r =
      run_child({MESHLARK_THUMBNAILER, "--window", model, out}, 60);
  ASSERT_TRUE(r.exited && r.status == 0) << r.err;
  // The picture is read into memory here because the directory goes next. The error code keeps a
  // failed removal from throwing.
  const png_picture drawn = read_png(out);
  std::error_code ignored;
  fs::remove_all(dir, ignored);

  // Locals are destroyed in reverse order, so the server, declared first, outlives the client and
  // the program that connect to it.
  Xvfb xvfb;
  ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
  XClient screen(xvfb.name());
  ASSERT_TRUE(screen.ok());
  Program program(xvfb.name(), {MESHLARK_BINARY, model});
  const Window w = screen.find("Meshlark", 10000);
  ASSERT_NE(w, 0u) << program.err();
  ASSERT_EQ(program.wait_lines(1, 10000), 1u) << program.err();
  const Picture window = screen.settled(w);

  // The loop indexes both pictures by the window's size, so unequal sizes must stop the test here.
  ASSERT_EQ(drawn.width, window.width);
  ASSERT_EQ(drawn.height, window.height);
  int coverage = 0, differ = 0, most = 0, lit = 0;
  for (int y = 0; y < window.height; ++y)
    for (int x = 0; x < window.width; ++x) {
      // The window's pixel holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7:
      // 0xff8001 is 255, 128, 1.
      const uint32_t a = window.at(x, y);
      const unsigned char *b = drawn.at(x, y);
      const int channels[3][2] = {{int(a >> 16 & 0xff), b[0]},
                                  {int(a >> 8 & 0xff), b[1]},
                                  {int(a & 0xff), b[2]}};
      // Black counts as background, so 0,0,1 against 0,0,0 is a coverage error although the
      // channels are only one level apart.
      const bool in_window = a != 0;
      const bool in_picture = (b[0] | b[1] | b[2]) != 0;
      coverage += in_window != in_picture;
      lit += in_window;
      int d = 0;
      for (const auto &c : channels)
        d = std::max(d, std::abs(c[0] - c[1]));
      differ += d != 0;
      most = std::max(most, d);
    }
  // Two black pictures would match perfectly; this keeps them from passing.
  EXPECT_GT(lit, 1000) << "the window shows the model";
  EXPECT_EQ(coverage, 0) << differ << " pixels differ";
  EXPECT_LE(most, 1) << differ << " pixels differ";
  if (differ != 0)
    std::printf("%s: %d pixels differ, by at most %d level\n",
                GetParam().c_str(), differ, most);
}

INSTANTIATE_TEST_SUITE_P(Models, WindowPicture,
                         ::testing::ValuesIn(sample_models()),
                         [](const auto &param) {
                           // Test names may not hold a dot, so cube.obj becomes cube_obj. Keeping
                           // the extension also keeps models with the same stem apart.
                           std::string name = param.param;
                           name[name.rfind('.')] = '_';
                           return name;
                         });

}  // namespace
