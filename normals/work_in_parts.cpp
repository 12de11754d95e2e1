// SPDX-License-Identifier: MIT
// Parts of a job on threads of their own.
#include "normals/work_in_parts.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <exception>
#include <thread>

MESHLARK_BEGIN_NAMESPACE

// More parts than this gain nothing on the jobs we cut (memory bandwidth
// is spent long before) and each costs a thread's start.
static const int most_parts = 64;

static std::atomic<long long> least_part_for_tests{0};

void set_least_part_for_tests(long long least) {
  least_part_for_tests.store(least < 0 ? 0 : least);
}

#if MESHLARK_FAST_PATHS
// The processors this process may run on: taskset and cgroup cpusets
// narrow the mask, which hardware_concurrency does not see.
static int processors() {
  static const int count = [] {
    cpu_set_t mask;
    if (sched_getaffinity(0, sizeof mask, &mask) == 0 && CPU_COUNT(&mask) > 0)
      return CPU_COUNT(&mask);
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? int(n) : 1;
  }();
  return count;
}
#endif

int parts_for(long long amount, long long least) {
#if MESHLARK_FAST_PATHS
  int limit = processors();
  const long long forced = least_part_for_tests.load();
  if (forced > 0) {
    least = forced;
    limit = most_parts;
  }
  if (limit > most_parts)
    limit = most_parts;
  if (least < 1)
    least = 1;
  if (amount <= least)
    return 1;
  const long long parts = amount / least;
  return parts < limit ? int(parts) : limit;
#else
  (void)amount;
  (void)least;
  return 1;
#endif
}

void move_off_caller(std::thread &t) {
  cpu_set_t mask;
  if (sched_getaffinity(0, sizeof mask, &mask) != 0) {
    return;
  }
  const int here = sched_getcpu();
  if (here < 0 || here >= CPU_SETSIZE || !CPU_ISSET(here, &mask) ||
      CPU_COUNT(&mask) < 2) {
    return;
  }
  CPU_CLR(here, &mask);
  pthread_setaffinity_np(t.native_handle(), sizeof mask, &mask);
}

void run_in_parts(int parts, void (*work)(void *state, int part), void *state) {
  // Fixed room, so that nothing here allocates but the threads themselves.
  std::thread threads[most_parts];
  bool on_caller[most_parts] = {};
  for (int part = 1; part < parts; part++) {
    if (part >= most_parts) {
      on_caller[0] = true;
      continue;
    }
    try {
      threads[part] = std::thread(work, state, part);
      move_off_caller(threads[part]);
    } catch (const std::exception &) {
      on_caller[part] = true;
    }
  }
  if (parts > 0)
    work(state, 0);
  for (int part = 1; part < parts && part < most_parts; part++) {
    if (on_caller[part])
      work(state, part);
  }
  // Parts past the fixed room, which parts_for never asks for.
  if (on_caller[0]) {
    for (int part = most_parts; part < parts; part++)
      work(state, part);
  }
  for (std::thread &t : threads) {
    if (t.joinable())
      t.join();
  }
}

MESHLARK_END_NAMESPACE
