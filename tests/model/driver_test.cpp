// The program's exit statuses and messages when it has no model to show:
// runs the built binary, with no display, so no window can open.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "model_file.h"

namespace {

struct run {
  int status;
  std::string out;
  std::string err;
};

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the shell command line with the binary's path for "BIN".
run run_meshlark(const std::string &prefix, const std::string &arguments) {
  // Files of their own: the tests may run side by side.
  temp_file out(""), err("");
  std::string command = prefix + "env -u DISPLAY '" MESHLARK_BINARY "' " +
                        arguments + " >" + out.path + " 2>" + err.path;
  int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out.path),
          slurp(err.path)};
}

TEST(Driver, NoArgumentIsAUsageError) {
  run r = run_meshlark("", "");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "usage: meshlark MODEL-FILE\n");
}

TEST(Driver, UnreadableModelFile) {
  run missing = run_meshlark("", "/nonexistent/model.obj");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "Error in the file name\n");
  EXPECT_EQ(missing.err,
            "meshlark: /nonexistent/model.obj: No such file or directory\n");

  run directory = run_meshlark("", "/");
  EXPECT_EQ(directory.status, 1);
  EXPECT_EQ(directory.out, "Error in the file name\n");
  EXPECT_EQ(directory.err, "meshlark: /: Is a directory\n");

  // A device could give an endless first line.
  run device = run_meshlark("", "/dev/zero");
  EXPECT_EQ(device.status, 1);
  EXPECT_EQ(device.out, "Error in the file name\n");
  EXPECT_EQ(device.err, "meshlark: /dev/zero: not a regular file\n");
}

TEST(Driver, TheLastArgumentIsTheModel) {
  temp_file good("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  run r = run_meshlark("", "/nonexistent/first.obj " + good.path +
                               " /nonexistent/last.obj");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Error in the file name\n");
  EXPECT_EQ(r.err, "meshlark: /nonexistent/last.obj: No such file or "
                   "directory\n");
}

// A pipe reads once: the second pass finds nothing of what the first
// counted.
TEST(Driver, APipeIsRefused) {
  run r = run_meshlark("printf 'v 0 0 0\\nv 1 0 0\\nv 0 1 0\\nf 1 2 3\\n' | ",
                       "/dev/stdin");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "meshlark: /dev/stdin: the file changed between its two "
                   "readings (other line counts the second time); not "
                   "read\n");
}

}  // namespace
