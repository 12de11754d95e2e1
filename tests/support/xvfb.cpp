// SPDX-License-Identifier: MIT
// Starting and stopping a test's private Xvfb.
#include "tests/support/xvfb.h"

#include "tests/support/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

// Runs a private Xvfb as a child process and ends it again. start_xvfb forks the server and learns
// its display number over a pipe; stop_xvfb asks it to end and hands over to kill_xvfb when that
// takes too long. Both ways of ending clear pid and display after the wait, so a second call does
// nothing. The clock here is monotonic, so setting the system time does not move a deadline.
static double now_seconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec * 1e-9;
}

xvfb_server start_xvfb(const std::vector<std::string> &extra) {
  xvfb_server server;
  // The run of the tests that need no display says so: a test that starts
  // an X server there is labelled wrongly, and fails instead of hiding it.
  if (std::getenv("MESHLARK_NO_X_SERVER") != nullptr) {
    std::fprintf(stderr,
                 "start_xvfb: MESHLARK_NO_X_SERVER is set; no X "
                 "server in this run\n");
    return server;
  }
  int fds[2];
  if (pipe(fds) != 0)
    return server;
  // Everything exec needs is built before fork.
  std::vector<std::string> words = {
      "Xvfb",      "-displayfd", std::to_string(fds[1]),
      "-screen",   "0",          "1280x1024x24",
      "-nolisten", "tcp"};
  words.insert(words.end(), extra.begin(), extra.end());
  std::vector<char *> argv;
  for (std::string &w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  // The server's own GL, for indirect contexts, has a shader cache too.
  std::vector<std::string> environment = child_environment();
  std::vector<char *> envp;
  for (std::string &e : environment)
    envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    execvpe("Xvfb", argv.data(), envp.data());
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return server;
  }
  server.pid = pid;
  // The server writes its display number and a newline once it accepts
  // connections.
  std::string number;
  const double deadline = now_seconds() + 20.0;
  pollfd p = {fds[0], POLLIN, 0};
  while (now_seconds() < deadline) {
    if (poll(&p, 1, 100) <= 0)
      continue;
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n')
      break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    stop_xvfb(&server);
    return server;
  }
  server.display = ":" + number;
  return server;
}

void stop_xvfb(xvfb_server *server) {
  if (server->pid <= 0)
    return;
  kill(server->pid, SIGTERM);
  const double deadline = now_seconds() + 5.0;
  while (waitpid(server->pid, nullptr, WNOHANG) == 0) {
    if (now_seconds() >= deadline) {
      kill_xvfb(server);
      return;
    }
    usleep(5000);
  }
  server->pid = -1;
  server->display.clear();
}

void kill_xvfb(xvfb_server *server) {
  if (server->pid <= 0)
    return;
  kill(server->pid, SIGKILL);
  waitpid(server->pid, nullptr, 0);
  // A killed server leaves its socket in /tmp (and, started without
  // -displayfd, its lock file), which a package build must not: taken away
  // as the server would have, unless a lock names another server by now.
  // Clients reach a server by its abstract socket first, so even a socket
  // a new server made in the meantime is missed by nobody.
  if (server->display.size() > 1) {
    const std::string number = server->display.substr(1);
    const std::string lock = "/tmp/.X" + number + "-lock";
    bool ours = true;
    const int fd = open(lock.c_str(), O_RDONLY);
    if (fd >= 0) {
      char text[32] = {};
      ours = read(fd, text, sizeof text - 1) > 0 &&
             atol(text) == long(server->pid);
      close(fd);
      if (ours)
        unlink(lock.c_str());
    }
    if (ours)
      unlink(("/tmp/.X11-unix/X" + number).c_str());
  }
  server->pid = -1;
  server->display.clear();
}
