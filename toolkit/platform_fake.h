// SPDX-License-Identifier: MIT
// A scripted platform for tests of the loop logic without a display: events
// come from a queue the test fills, swaps, waits and pointer queries are
// counted, and the window opens or fails as the test says.
#pragma once

#include <deque>
#include <utility>
#include <vector>

#include "toolkit/platform.h"

struct fake_platform {
  open_result open_result_to_give = OPEN_OK;
  int opens = 0;
  window_request opened = {};        // the last request, title not kept
  std::deque<platform_event> queue;  // the events "already queued"
  int swaps = 0;
  std::vector<int> waits;  // each wait's output descriptor (-1: none), in order
  int quit_checks = 0;
  int pointer_x = 0;
  int pointer_y = 0;
  int pointer_queries = 0;
  std::vector<std::pair<int, int>> default_reshapes;
  const char *display_name = ":99";  // null: no display named
};

extern fake_platform fake;
