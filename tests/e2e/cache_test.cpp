// SPDX-License-Identifier: MIT
// What the viewer writes outside the test's own folders while it draws.
#include <X11/keysym.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/session.h"

namespace {

std::vector<std::string> entries(const std::string &folder) {
  std::vector<std::string> names;
  if (DIR *d = opendir(folder.c_str())) {
    while (dirent *e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..")
        names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

// Mesa keeps the shaders it compiles in the user's cache folder, which it
// finds through XDG_CACHE_HOME (else the password file's home, whatever HOME
// says): a test run, and so a package build, must leave nothing there.
TEST(Cache, TheViewerLeavesTheUsersCacheFolderEmpty) {
  char folder[] = "/tmp/meshlark-cache-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  {
    Xvfb xvfb;
    ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
    XClient screen(xvfb.name());
    ASSERT_TRUE(screen.ok());
    Program program(xvfb.name(), {MESHLARK_BINARY, MESHLARK_BOX},
                    {std::string("XDG_CACHE_HOME=") + folder});
    const Window window = screen.find("Meshlark", 10000);
    ASSERT_NE(window, 0u) << program.err();
    ASSERT_EQ(program.wait_lines(1, 10000), 1u) << program.err();
    screen.move(window, 5, 5);
    screen.tap(XK_Escape);
    const int status = program.wait_exit(5000);
    ASSERT_NE(status, -1) << "still running after Escape";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << program.err();
  }
  const std::vector<std::string> left = entries(folder);
  EXPECT_TRUE(left.empty()) << "the cache folder holds " << left.front();
  std::system(("rm -rf '" + std::string(folder) + "'").c_str());
}

}  // namespace
