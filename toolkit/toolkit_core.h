// SPDX-License-Identifier: MIT
// The toolkit's process-wide state and one pass of its main loop; internal to
// the toolkit and its tests.
#pragma once

#include <vector>

#include "toolkit/platform.h"
#include "toolkit/toolkit.h"

struct key_binding {
  int key;
  AUXKEYPROC handler;
};

struct mouse_binding {
  int button;
  int mode;
  AUXMOUSEPROC handler;
};

// Everything the aux operations remember between calls. The request and the
// size hold these start values only until auxInitPosition.
struct toolkit_state {
  window_request request = {AUX_RGBA, 0, 0, 300, 300, nullptr};
  int width = 300;  // the stored window size
  int height = 300;
  AUXRESHAPEPROC reshape = nullptr;  // also the expose handler
  AUXIDLEPROC idle = nullptr;
  AUXOUTPUTPROC output = nullptr;
  std::vector<key_binding> keys;    // in registration order
  std::vector<mouse_binding> mice;  // in registration order
  bool after_configure = false;     // the latest counted event was a configure
};

extern toolkit_state toolkit;

// One pass of the main loop: the idle function, every queued event, display
// once if any of them asked for a redraw (display is not checked), then the
// output function. When no event was queued it waits for one, and for the
// descriptor the output function returned.
void toolkit_pass(AUXMAINPROC display);

// Hands one event to its handlers and the redraw rule; true when it asks
// for a redraw. An expose takes the exposures queued right behind it along.
bool toolkit_dispatch(const platform_event *event);

// Whether a list of names separated by spaces (an extension string) holds
// name as a whole word, not as the start or part of a longer name. A null
// list holds nothing.
bool list_has_name(const char *list, const char *name);
