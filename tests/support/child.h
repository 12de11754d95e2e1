// SPDX-License-Identifier: MIT
// Child processes for process-level tests: run a program with its output
// captured and a deadline, or start it and talk to it while it runs. Every
// test that starts a program starts it here. No X or GL needed to build.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/xvfb.h"

// How a finished child ended, and everything it wrote.
struct child_result {
  bool exited = false;  // ended through exit(); status holds its status
  int status = -1;
  int signal = 0;          // the signal that ended it, when it did not exit
  int wait_status = -1;    // as waitpid gave it
  bool timed_out = false;  // killed by run_child at the deadline
  std::string out;         // standard output
  std::string err;         // standard error
};

// The environment of a program a test starts: this process's with env's
// "NAME=value" entries put in (in place of those of the same names; a bare
// "NAME" takes that variable out), and Mesa's shader cache off unless env
// names MESA_SHADER_CACHE_DISABLE.
std::vector<std::string>
child_environment(const std::vector<std::string> &env = {});

// Runs argv[0] (a path) with argv, standard input from /dev/null, the
// environment child_environment(env) gives, and collects standard output
// and standard error until it ends. A child still running after timeout_s
// seconds is killed and reported as timed out.
child_result run_child(const std::vector<std::string> &argv, double timeout_s,
                       const std::vector<std::string> &env = {});

// The words that run the program built at path: the path alone, or in a
// cross build the emulator's words before it.
std::vector<std::string> program_command(const std::string &path);

// A child that keeps running while the test talks to it. Its standard output
// and standard error are pipes that the test reads.
struct running_child {
  pid_t pid = -1;
  int out_fd = -1;
  int err_fd = -1;
};

// Starts argv as run_child does, without waiting. pid is -1 on failure.
running_child spawn_child(const std::vector<std::string> &argv,
                          const std::vector<std::string> &env = {});

// Waits up to timeout_s seconds for the child to end; true and *result
// filled (exited, status, signal) when it did. The pipes are left alone.
bool wait_child(running_child *child, double timeout_s, child_result *result);

// Kills the child if it still runs, reaps it and closes its pipes.
void kill_child(running_child *child);

// Seconds on a monotonic clock, for deadlines.
double monotonic_seconds();
