// SPDX-License-Identifier: MIT
// Jobs cut into parts: how many, and that each part runs once.
#include "normals/work_in_parts.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <atomic>

#include <gtest/gtest.h>

TEST(WorkInParts, PartsFollowTheJobsSize) {
  EXPECT_EQ(parts_for(0, 1000), 1);
  EXPECT_EQ(parts_for(999, 1000), 1);
  EXPECT_GE(parts_for(1000000, 1), 1);
  set_least_part_for_tests(10);
  const struct {
    long long amount;
    int parts;
  } rows[] = {{0, 1}, {10, 1}, {19, 1}, {20, 2}, {95, 9}, {1000000, 64}};
  // With the fast paths off, nothing is ever cut.
  for (const auto &row : rows) {
    EXPECT_EQ(parts_for(row.amount, 1 << 20), MESHLARK_FAST_PATHS ? row.parts : 1)
        << row.amount;
  }
  set_least_part_for_tests(0);
}

static bool each_part_ran_once(int parts) {
  std::atomic<int> runs[70] = {};
  auto work = [&](int part) { runs[part]++; };
  run_in_parts(parts, work);
  for (int part = 0; part < parts; part++) {
    if (runs[part].load() != 1)
      return false;
  }
  return true;
}

// Every part runs exactly once: on threads, and where no thread can start
// (no address space for its stack) on the calling thread.
TEST(WorkInParts, EveryPartRunsOnceEvenWithoutThreads) {
  EXPECT_TRUE(each_part_ran_once(1));
  EXPECT_TRUE(each_part_ran_once(70));
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory needs the address space";
#endif
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    long long used = -1;
    char line[256];
    FILE *status = std::fopen("/proc/self/status", "r");
    while (status != nullptr && std::fgets(line, sizeof line, status))
      std::sscanf(line, "VmSize: %lld kB", &used);
    // Room for the counters but not for one thread's stack of 8 MB.
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = rlim_t(used * 1024 + (2 << 20));
    if (used < 0 || setrlimit(RLIMIT_AS, &limit) != 0)
      _exit(2);
    _exit(each_part_ran_once(8) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
