// SPDX-License-Identifier: MIT
// Child processes for process-level tests: spawn, capture, deadline.
#include "tests/support/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

// Starts a program with its output on two pipes, then collects what it writes and how it ended,
// within a deadline. run_child chains the steps: spawn_child forks and hands back the pid and read
// ends, a poll loop empties both pipes, wait_child reaps, and kill_child releases what is left.
// Reaping sets pid back to -1, which marks that there is no process to wait for or signal.
extern char **environ;

double monotonic_seconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec * 1e-9;
}

std::vector<std::string>
child_environment(const std::vector<std::string> &env) {
  std::vector<std::string> given = env;
  // Mesa keeps compiled shaders in the user's cache folder (XDG_CACHE_HOME,
  // else the home of the password file, whatever HOME says): a test run,
  // and so a package build, would write outside its tree.
  const std::string cache = "MESA_SHADER_CACHE_DISABLE";
  if (std::none_of(given.begin(), given.end(), [&](const std::string &e) {
        return e.compare(0, e.find('='), cache) == 0;
      }))
    given.push_back(cache + "=true");
  // An entry of given takes the place of the inherited one of that name
  // (the first of two would win); one without a value only takes it out.
  std::vector<std::string> result;
  for (char **e = environ; *e != nullptr; ++e) {
    bool replaced = false;
    for (const std::string &g : given) {
      const size_t name = std::min(g.find('='), g.size());
      replaced =
          replaced || (strncmp(*e, g.c_str(), name) == 0 && (*e)[name] == '=');
    }
    if (!replaced)
      result.push_back(*e);
  }
  for (const std::string &g : given) {
    if (g.find('=') != std::string::npos)
      result.push_back(g);
  }
  return result;
}

std::vector<std::string> program_command(const std::string &path) {
  std::vector<std::string> words;
  const std::string emulator = MESHLARK_TEST_EMULATOR;
  for (size_t start = 0; start < emulator.size();) {
    size_t end = std::min(emulator.find(' ', start), emulator.size());
    if (end > start)
      words.push_back(emulator.substr(start, end - start));
    start = end + 1;
  }
  words.push_back(path);
  return words;
}

// Everything exec needs is built before fork: the child only calls
// async-signal-safe functions.
running_child spawn_child(const std::vector<std::string> &argv,
                          const std::vector<std::string> &env) {
  running_child child;
  std::vector<char *> args;
  for (const std::string &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> environment = child_environment(env);
  std::vector<char *> envp;
  for (std::string &e : environment)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0)
    return child;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return child;
  }
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    close(out[0]);
    close(err[0]);
    return child;
  }
  child.pid = pid;
  child.out_fd = out[0];
  child.err_fd = err[0];
  return child;
}

static void fill_status(int wstatus, child_result *result) {
  result->wait_status = wstatus;
  result->exited = WIFEXITED(wstatus);
  result->status = result->exited ? WEXITSTATUS(wstatus) : -1;
  result->signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
}

bool wait_child(running_child *child, double timeout_s, child_result *result) {
  double deadline = monotonic_seconds() + timeout_s;
  for (;;) {
    int wstatus = 0;
    pid_t done = waitpid(child->pid, &wstatus, WNOHANG);
    if (done == child->pid) {
      fill_status(wstatus, result);
      child->pid = -1;
      return true;
    }
    if (monotonic_seconds() >= deadline)
      return false;
    usleep(2000);
  }
}

void kill_child(running_child *child) {
  // kill with pid -1 would signal every process this user may signal, so a reaped child has to be
  // skipped here.
  if (child->pid > 0) {
    kill(child->pid, SIGKILL);
    waitpid(child->pid, nullptr, 0);
    child->pid = -1;
  }
  if (child->out_fd >= 0)
    close(child->out_fd);
  if (child->err_fd >= 0)
    close(child->err_fd);
  child->out_fd = child->err_fd = -1;
}

child_result run_child(const std::vector<std::string> &argv, double timeout_s,
                       const std::vector<std::string> &env) {
  child_result result;
  running_child child = spawn_child(argv, env);
  if (child.pid < 0)
    return result;

  // Both pipes are drained while the child runs, so a child that writes a
  // lot never blocks on a full pipe.
  double deadline = monotonic_seconds() + timeout_s;
  pollfd fds[2] = {{child.out_fd, POLLIN, 0}, {child.err_fd, POLLIN, 0}};
  std::string *sinks[2] = {&result.out, &result.err};
  int open_pipes = 2;
  char buffer[65536];
  while (open_pipes > 0) {
    double left = deadline - monotonic_seconds();
    if (left <= 0) {
      result.timed_out = true;
      break;
    }
    // The cast rounds down, so 0.4 ms left would become 0 and spin; adding 1 makes poll sleep for
    // a millisecond instead.
    int ready = poll(fds, 2, static_cast<int>(left * 1000) + 1);
    if (ready < 0 && errno != EINTR)
      break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0)
        continue;
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        // poll ignores a negative descriptor, so the finished pipe drops out while the other is
        // still drained. The descriptor itself stays open in child until kill_child closes it.
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  // End of file on both pipes can come just before the child can be reaped, hence half a second of
  // grace: with 0.1 s left, wait_child gets 0.6 s.
  if (result.timed_out ||
      !wait_child(&child, deadline - monotonic_seconds() + 0.5, &result)) {
    result.timed_out = true;
    kill_child(&child);
    return result;
  }
  kill_child(&child);  // only closes the pipes: the child is reaped
  return result;
}
