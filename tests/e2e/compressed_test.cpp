// SPDX-License-Identifier: MIT
// A compressed model opened directly draws what the same model draws
// through zcat and a pipe, and as plain text, pixel for pixel; a cut one
// ends with one message and no window.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/session.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Compressed : public ::testing::Test {
protected:
  void SetUp() override {
    xvfb_ = std::make_unique<Xvfb>();
    ASSERT_TRUE(xvfb_->ok()) << "Xvfb did not start";
    screen_ = std::make_unique<XClient>(xvfb_->name());
    ASSERT_TRUE(screen_->ok());
    std::string dir =
        (fs::temp_directory_path() / "meshlark-gzip-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    dir_ = dir;
  }

  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // The model compressed with zlib's gzip file writer, as gzip would.
  std::string compressed(const std::string &model, const std::string &name) {
    const std::string text = slurp(model);
    EXPECT_FALSE(text.empty()) << model;
    const std::string path = dir_ + "/" + name;
    gzFile out = gzopen(path.c_str(), "wb9");
    EXPECT_NE(out, nullptr);
    EXPECT_EQ(gzwrite(out, text.data(), unsigned(text.size())),
              int(text.size()));
    EXPECT_EQ(gzclose(out), Z_OK);
    return path;
  }

  // The window of the program run with args, at the start and after a turn
  // about each axis; then Escape ends it.
  std::vector<Picture> views(const std::vector<std::string> &args,
                             const std::string &told = "") {
    std::vector<Picture> out;
    Program program(xvfb_->name(), args);
    const Window w = screen_->find("Meshlark", 10000);
    EXPECT_NE(w, 0u) << program.err();
    if (w == 0)
      return out;
    EXPECT_EQ(program.wait_lines(1, 10000), 1u) << program.err();
    out.push_back(screen_->settled(w));
    screen_->move(w, 5, 5);
    size_t lines = 1;
    for (KeySym turn : {XK_Down, XK_Right}) {
      screen_->tap(turn);
      EXPECT_EQ(program.wait_lines(++lines, 10000), lines);
      out.push_back(screen_->settled(w));
    }
    EXPECT_EQ(program.err(), told);
    screen_->tap(XK_Escape);
    EXPECT_NE(program.wait_exit(5000), -1);
    for (int i = 0; i < 100 && screen_->find("Meshlark", 0) != 0; ++i)
      sleep_ms(20);
    return out;
  }

  std::unique_ptr<Xvfb> xvfb_;
  std::unique_ptr<XClient> screen_;
  std::string dir_;
};

TEST_F(Compressed, DrawsWhatThePipeAndThePlainTextDraw) {
  // Text and, for STL and PLY, binary files, which the copy in memory must
  // keep as they are.
  for (const char *model :
       {"torus.obj", "ribbon.obj", "bracket.stl", "gear.stl", "hills.ply"}) {
    SCOPED_TRACE(model);
    const std::string plain = std::string(MESHLARK_MODELS) + "/" + model;
    const std::string gz = compressed(plain, std::string(model) + ".gz");
    const std::vector<Picture> direct = views({MESHLARK_BINARY, gz});
    const std::vector<Picture> piped =
        views({"/bin/sh", "-c", "zcat \"$1\" | exec \"$0\" /dev/stdin",
               MESHLARK_BINARY, gz});
    const std::vector<Picture> text = views({MESHLARK_BINARY, plain});
    ASSERT_EQ(direct.size(), 3u);
    ASSERT_EQ(piped.size(), direct.size());
    ASSERT_EQ(text.size(), direct.size());
    for (size_t v = 0; v < direct.size(); ++v) {
      EXPECT_GT(measure(direct[v]).count, 1000) << "view " << v;
      EXPECT_TRUE(direct[v].pixels == piped[v].pixels) << "view " << v;
      EXPECT_TRUE(direct[v].pixels == text[v].pixels) << "view " << v;
      if (direct[v].pixels != piped[v].pixels) {
        save_ppm(direct[v], std::string(model) + "-direct.ppm");
        save_ppm(piped[v], std::string(model) + "-piped.ppm");
      }
    }
  }
}

TEST_F(Compressed, CutDataEndsWithOneMessageAndNoWindow) {
  const std::string gz =
      compressed(std::string(MESHLARK_MODELS) + "/torus.obj", "torus.obj.gz");
  const std::string bytes = slurp(gz);
  const std::string cut = dir_ + "/cut.obj.gz";
  std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);

  Display *d = screen_->display();
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, False);
  Program p(xvfb_->name(), {MESHLARK_BINARY, cut});
  const int status = p.wait_exit(5000);
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(p.out(), "");
  EXPECT_EQ(p.err(), "meshlark: " + cut +
                         ": the compressed data is cut short; not read\n");
  XSync(d, False);
  int windows = 0;
  while (XPending(d)) {
    XEvent ev;
    XNextEvent(d, &ev);
    windows += ev.type == CreateNotify || ev.type == MapNotify;
  }
  EXPECT_EQ(windows, 0) << "no window was created";
}

// A point cloud has no face to draw: told with its count, and the window
// opens all the same, black, as for an OBJ file of bare vertices.
TEST_F(Compressed, PointCloudIsToldAndTheWindowOpens) {
  const std::string cloud = std::string(MESHLARK_MODELS) + "/cloud.ply";
  const std::string gz = compressed(cloud, "cloud.ply.gz");
  const std::vector<Picture> shown =
      views({MESHLARK_BINARY, gz},
            "meshlark: " + gz +
                ": nothing to draw: a point cloud of 600 points, no faces\n");
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(measure(shown[0]).count, 0);
}

}  // namespace
