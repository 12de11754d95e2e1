// SPDX-License-Identifier: MIT
// The scripted platform behind platform_fake.h.
#include "toolkit/platform_fake.h"

#include "toolkit/toolkit.h"

// Plays the window system from one global, fake, which a test fills beforehand and inspects
// afterwards. Events leave its queue from the front, except that a quit event can be taken from
// any place in it. The other calls count themselves or log their arguments and return at once.
fake_platform fake;

open_result platform_open_window(const window_request *request) {
  ++fake.opens;
  fake.opened = *request;
  // The title pointer belongs to the caller and may not outlive this call.
  fake.opened.title = nullptr;
  return fake.open_result_to_give;
}

bool platform_next_event(platform_event *event) {
  if (fake.queue.empty())
    return false;
  *event = fake.queue.front();
  fake.queue.pop_front();
  return true;
}

bool platform_peek_event(platform_event *event) {
  if (fake.queue.empty())
    return false;
  *event = fake.queue.front();
  return true;
}

bool platform_take_quit_event(platform_event *event) {
  ++fake.quit_checks;
  for (auto i = fake.queue.begin(); i != fake.queue.end(); ++i) {
    const bool quits = (i->kind == EVENT_KEY && i->key == AUX_ESCAPE) ||
                       i->kind == EVENT_CLOSE || i->kind == EVENT_DESTROYED;
    if (quits) {
      *event = *i;
      // Erasing invalidates the iterator, so the event is copied out first and the loop is left at
      // once. From motion, Escape, expose this takes Escape and leaves motion, expose.
      fake.queue.erase(i);
      return true;
    }
  }
  return false;
}

void platform_wait(int output_fd) { fake.waits.push_back(output_fd); }

void platform_query_pointer(int *x, int *y) {
  ++fake.pointer_queries;
  *x = fake.pointer_x;
  *y = fake.pointer_y;
}

void platform_swap(void) { ++fake.swaps; }

void platform_default_reshape(int width, int height) {
  fake.default_reshapes.emplace_back(width, height);
}

const char *platform_display_name(void) { return fake.display_name; }
