// SPDX-License-Identifier: MIT
// The folder of its own each process-level test of the thumbnailer works
// in, and the program run with arguments.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/child.h"

// The bytes of the file at path; empty when it cannot be read.
inline std::string file_text(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Thumbnailer : public testing::Test {
protected:
  void SetUp() override {
    std::string dir =
        (std::filesystem::temp_directory_path() / "meshlark-thumbnailer-XXXXXX")
            .string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string write(const std::string &name, const std::string &text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  child_result run(const std::vector<std::string> &args,
                   const std::vector<std::string> &env = {}) {
    std::vector<std::string> argv = {MESHLARK_THUMBNAILER};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_child(argv, 60, env);
  }

  // Every file and folder below the test's folder, by its relative name, to
  // see that nothing was left behind.
  std::vector<std::string> files() {
    std::vector<std::string> names;
    for (const auto &entry :
         std::filesystem::recursive_directory_iterator(dir_))
      names.push_back(std::filesystem::relative(entry.path(), dir_).string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir_;
};
