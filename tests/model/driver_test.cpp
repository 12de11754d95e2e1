// SPDX-License-Identifier: MIT
// The program's exit statuses and messages when it has no model to show:
// runs the built binary, with no display, so no window can open.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <fstream>
#include <sstream>
#include <string>

#include "driver/meshlark.h"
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

// The program as a shell command: in a cross build, through the emulator.
#define THE_PROGRAM MESHLARK_TEST_EMULATOR " '" MESHLARK_BINARY "'"
const bool under_an_emulator = sizeof(MESHLARK_TEST_EMULATOR) > 1;

// Runs the shell command line with the binary's path for "BIN".
run run_meshlark(const std::string &prefix, const std::string &arguments) {
  // Files of their own: the tests may run side by side.
  temp_file out(""), err("");
  std::string command = prefix + "env -u DISPLAY " THE_PROGRAM " " + arguments +
                        " >" + out.path + " 2>" + err.path;
  int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out.path),
          slurp(err.path)};
}

// The tests that go on past the reading to the want of a display need the
// program built with its viewer.
#ifdef MESHLARK_WITH_VIEWER
#define NEEDS_THE_VIEWER()
#else
#define NEEDS_THE_VIEWER() \
  GTEST_SKIP()             \
      << "the program is built without the viewer (MESHLARK_VIEWER=OFF)"
#endif

// Why a test under memory limits cannot run here, or null: the limits
// would bind the sanitizer's shadow memory or the emulator too.
const char *limits_bind_others() {
#if defined(__SANITIZE_ADDRESS__)
  return "the sanitizer's shadow memory needs more address space than the "
         "limit";
#else
  return under_an_emulator ? "under an emulator the limits would bind the "
                             "emulator itself, not the program"
                           : nullptr;
#endif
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
  run r = run_meshlark(
      "", "/nonexistent/first.obj " + good.path + " /nonexistent/last.obj");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Error in the file name\n");
  EXPECT_EQ(r.err,
            "meshlark: /nonexistent/last.obj: No such file or "
            "directory\n");
}

// A pipe is read once, into memory: the model is read, and only the want of
// a display ends the program.
TEST(Driver, APipeIsReadOnce) {
  NEEDS_THE_VIEWER();
  run r = run_meshlark("printf 'v 0 0 0\\nv 1 0 0\\nv 0 1 0\\nf 1 2 3\\n' | ",
                       "/dev/stdin");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.find("meshlark: /dev/stdin"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("display"), std::string::npos) << r.err;
}

// The program tells what the window's first picture will show after the
// reader's words and before it opens the window, from the vertices' own
// box: here a model beyond the fit's start values.
TEST(Driver, TellsTheFirstPictureBeforeTheWindow) {
  NEEDS_THE_VIEWER();
  temp_file far("v 200000 0 0\nv 200001 0 0\nv 200000 1 0\nf 1 2 3\n");
  run r = run_meshlark("", far.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("meshlark: " + far.path +
                            ": the model lies far from its origin (x 200000 "
                            "to 200001, y 0 to 1) and is drawn small: the "
                            "view is fitted from the origin\n",
                        0),
            0u)
      << r.err;
  EXPECT_NE(r.err.find("display"), std::string::npos) << r.err;
}

// --help, -h and --version answer only when alone and naming no file;
// otherwise the last argument is the model as ever.
TEST(Driver, OptionsStandAlone) {
  run help = run_meshlark("", "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: meshlark MODEL-FILE\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("Escape"), std::string::npos) << help.out;
  EXPECT_EQ(help.err, "");

  run h = run_meshlark("", "-h");
  EXPECT_EQ(h.status, 0);
  EXPECT_EQ(h.out, help.out);

  run version = run_meshlark("", "--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "meshlark " MESHLARK_VERSION "\n");
  EXPECT_EQ(version.err, "");

  // Not alone, or not quite the word: a model path like any other.
  for (const char *arguments :
       {"--help --help", "models/a.obj --version", "--version -h", "--Help",
        "-help", "--versions", "--"}) {
    SCOPED_TRACE(arguments);
    run r = run_meshlark("", arguments);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Error in the file name\n");
  }
}

// An answer that does not reach standard output, here for want of space, is
// told with the system's reason and ends with status 1.
TEST(Driver, AnAnswerThatCannotBeWrittenIsTold) {
  for (const char *option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    temp_file err("");
    const std::string command = std::string("env -u DISPLAY " THE_PROGRAM " ") +
                                option + " >/dev/full 2>" + err.path;
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(slurp(err.path),
              "meshlark: cannot write standard output: No space left on "
              "device\n");
  }
}

// A model may be called --help: it is read, and the program goes on to
// open its window (here there is no display to open it on).
TEST(Driver, AFileNamedLikeAnOptionIsAModel) {
  NEEDS_THE_VIEWER();
  temp_file good("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  std::string folder = good.path + ".d";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  for (const char *name : {"--help", "-h", "--version"}) {
    SCOPED_TRACE(name);
    std::string path = folder + "/" + name;
    ASSERT_EQ(link(good.path.c_str(), path.c_str()), 0);
    run r = run_meshlark("cd '" + folder + "' && ", name);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("display"), std::string::npos) << r.err;
    unlink(path.c_str());
  }
  rmdir(folder.c_str());
}

// A pipe's copy in memory counts against the address-space and the data
// limits as an allocation would: past either, the usual message. The lines
// are long, so that the copy and not the records meets the limit; the
// writer stops at twice the limit.
TEST(Driver, APipesCopyIsHeldToTheMemoryLimits) {
  if (const char *why = limits_bind_others())
    GTEST_SKIP() << why;
  for (const char *limit : {"ulimit -v 200000", "ulimit -d 200000"}) {
    SCOPED_TRACE(limit);
    run r = run_meshlark(std::string(limit) +
                             "; pad=$(printf '%60000s' ''); "
                             "yes \"v 1 2 3$pad\" | head -c 400000000 | ",
                         "/dev/stdin");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "meshlark: /dev/stdin: out of memory\n");
  }
}

// Records that need more than the limits leave (a thousand corners from
// little text: 80 MB of 40-corner faces want some 350 MB) end in one line
// and status 1, never an abort.
TEST(Driver, RecordsPastTheMemoryLimitsAreOneLine) {
  if (const char *why = limits_bind_others())
    GTEST_SKIP() << why;
  std::string face = "f";
  for (int i = 0; i < 40; ++i)
    face += " 1";
  for (const char *limit : {"ulimit -v 300000", "ulimit -d 300000"}) {
    SCOPED_TRACE(limit);
    run r = run_meshlark(std::string(limit) + "; (echo 'v 0 0 0'; yes '" +
                             face + "' | head -c 80000000) | ",
                         "/dev/stdin");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "meshlark: /dev/stdin: out of memory\n");
  }
}

// More than any machine has; volatile, so that no compiler sees it coming.
volatile size_t too_much = ~size_t(0);

// Once the model is read, an allocation that fails anywhere (in the GL
// library's C++ too, LLVM's inside Mesa) is one line with the model's name
// and status 1, not an exception unwound through code that cannot take it.
TEST(Driver, MemoryRunOutAfterTheReadingIsOneLine) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator refuses such a size itself";
#endif
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        tell_out_of_memory("meshlark", "a\\n\x1b.obj");
        ::operator delete(::operator new(too_much));
      },
      testing::ExitedWithCode(1),
      "^meshlark: a\\\\\\\\n\\\\x1b\\.obj: out of memory\n$");
}

}  // namespace
