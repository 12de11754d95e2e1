// SPDX-License-Identifier: MIT
// Where Mesa keeps compiled shaders, and the cheaper compile asked for
// where it has kept none.
#include "driver/shader_cache.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Checks the cache folder worked out from four plain strings, then two choices that are read back
// from the environment variables they set. Those variables belong to the whole process, so each of
// the latter tests saves them first and restores them last. Once they are changed, only EXPECT
// checks follow, so a failed one still reaches the restoring code.
TEST(ShaderCache, FolderAsMesaFindsIt) {
  // Earlier columns win: dir over xdg, xdg over home. An empty string counts as unset, and with
  // nothing set the folder is "".
  const struct {
    const char *disable, *dir, *xdg, *home;
    const char *folder;
  } cases[] = {
      {nullptr, "/c", "/x", "/h", "/c/mesa_shader_cache"},
      {nullptr, nullptr, "/x", "/h", "/x/mesa_shader_cache"},
      {nullptr, nullptr, nullptr, "/h", "/h/.cache/mesa_shader_cache"},
      {nullptr, "", "", "/h", "/h/.cache/mesa_shader_cache"},
      {nullptr, nullptr, nullptr, nullptr, ""},
      {"true", "/c", "/x", "/h", ""},
      {"TRUE", "/c", "/x", "/h", ""},
      {"1", "/c", "/x", "/h", ""},
      {"yes", "/c", "/x", "/h", ""},
      {"false", "/c", "/x", "/h", "/c/mesa_shader_cache"},
      {"0", nullptr, "/x", "/h", "/x/mesa_shader_cache"},
  };
  for (const auto &c : cases) {
    EXPECT_STREQ(shader_cache_folder(c.disable, c.dir, c.xdg, c.home), c.folder)
        << (c.disable ? c.disable : "-") << " " << (c.dir ? c.dir : "-") << " "
        << (c.xdg ? c.xdg : "-") << " " << (c.home ? c.home : "-");
  }
}

// The choice as the thumbnailer makes it, in this process's environment,
// put back afterwards.
TEST(ShaderCache, QuickCompileOnlyWhereNothingIsKept) {
  namespace fs = std::filesystem;
  // mkdtemp writes the real name over the six X's, so the string must be writable.
  std::string dir =
      (fs::temp_directory_path() / "meshlark-shaders-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const char *names[] = {"GALLIVM_PERF", "MESA_SHADER_CACHE_DIR",
                         "MESA_SHADER_CACHE_DISABLE"};
  std::string saved[3];
  bool had[3];
  // A variable set to nothing differs from one not set, so had[] is kept beside the text.
  for (int i = 0; i < 3; ++i) {
    const char *value = getenv(names[i]);
    had[i] = value != nullptr;
    saved[i] = had[i] ? value : "";
  }
  // Clears the variable first, since a value already there is kept and would hide what this call
  // chose.
  const auto chosen = [&](long long pixels) {
    unsetenv("GALLIVM_PERF");
    choose_shader_compile(pixels);
    const char *perf = getenv("GALLIVM_PERF");
    return std::string(perf != nullptr ? perf : "(unset)");
  };
  unsetenv("MESA_SHADER_CACHE_DISABLE");
  setenv("MESA_SHADER_CACHE_DIR", dir.c_str(), 1);
  // The limit includes 1024 x 1024 = 1048576 pixels; 1025 x 1024 = 1049600 is past it.
  EXPECT_EQ(chosen(256 * 256), "nopt") << "no index yet";
  EXPECT_EQ(chosen(1024 * 1024), "nopt");
  EXPECT_EQ(chosen(1025 * 1024), "(unset)") << "too large a picture";
  // The unnamed stream closes at the end of the statement, so the file is complete before the next
  // check.
  std::ofstream(dir + "/index") << "not where Mesa looks";
  EXPECT_EQ(chosen(256 * 256), "nopt");
  fs::create_directory(dir + "/mesa_shader_cache");
  std::ofstream(dir + "/mesa_shader_cache/index") << "kept";
  EXPECT_EQ(chosen(256 * 256), "(unset)") << "shaders kept";
  // The index is still in place, so "nopt" here comes from the disabling variable alone.
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  EXPECT_EQ(chosen(256 * 256), "nopt") << "the cache off";
  // Called directly, as chosen() would unset the value under test.
  setenv("GALLIVM_PERF", "no_filter_hacks", 1);
  choose_shader_compile(256 * 256);
  EXPECT_STREQ(getenv("GALLIVM_PERF"), "no_filter_hacks") << "the user's own";
  for (int i = 0; i < 3; ++i) {
    if (had[i])
      setenv(names[i], saved[i].c_str(), 1);
    else
      unsetenv(names[i]);
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

// The interpreted vertex stage for small thumbnails alone, whatever the
// cache, and never over the user's own choice.
TEST(ShaderCache, InterpretedVertexStageForSmallModels) {
  const char *had = getenv("DRAW_USE_LLVM");
  // Copied because later changes to the environment may invalidate the pointer; had is afterwards
  // only compared with null.
  const std::string saved = had != nullptr ? had : "";
  const auto chosen = [](long long vertices) {
    unsetenv("DRAW_USE_LLVM");
    choose_vertex_stage(vertices);
    const char *use = getenv("DRAW_USE_LLVM");
    return std::string(use != nullptr ? use : "(unset)");
  };
  EXPECT_EQ(chosen(0), "0");
  // The limit itself still gets "0"; one vertex more leaves the variable unset.
  EXPECT_EQ(chosen(largest_interpreted), "0");
  EXPECT_EQ(chosen(largest_interpreted + 1), "(unset)");
  setenv("DRAW_USE_LLVM", "1", 1);
  // Three vertices would get "0" if the variable were unset.
  choose_vertex_stage(3);
  EXPECT_STREQ(getenv("DRAW_USE_LLVM"), "1") << "the user's own";
  if (had != nullptr)
    setenv("DRAW_USE_LLVM", saved.c_str(), 1);
  else
    unsetenv("DRAW_USE_LLVM");
}

}  // namespace
