// SPDX-License-Identifier: MIT
// A private X server for a test that sends real input or reads pixels: its
// own Xvfb on a free display number, so tests can run side by side.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct xvfb_server {
  pid_t pid = -1;
  std::string display;  // ":N", empty when the server did not start
};

// Starts Xvfb with one 1280x1024x24 screen and the extra arguments (for
// instance -extension GLX); waits at most 20 s for it to take connections.
xvfb_server start_xvfb(const std::vector<std::string> &extra = {});

// Ends the server (SIGTERM, then SIGKILL after 5 s) and reaps it.
void stop_xvfb(xvfb_server *server);

// Kills the server at once, as a crash would, and reaps it.
void kill_xvfb(xvfb_server *server);
