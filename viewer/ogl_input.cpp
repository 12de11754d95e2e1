// SPDX-License-Identifier: MIT
// The viewer's input handlers: arrow keys, the left drag that turns the
// model, the right drag that sets the left drag's gain, the middle button.
#include "viewer/ogl_state.h"

// Left and Right turn about y, Up and Down about x, 5 degrees a press; the
// angles are never wrapped.
void incyaw_sub() { incyaw -= 5; }
void incyaw_add() { incyaw += 5; }
void incpitch_sub() { incpitch -= 5; }
void incpitch_add() { incpitch += 5; }

// A press of either drag button takes its position as the start of the drag.
static void start_drag(const AUX_EVENTREC *ev) {
  ox = ev->data[AUX_MOUSEX];
  origy = ev->data[AUX_MOUSEY];
  oy = ev->data[AUX_MOUSEY];
}

void leftdown(AUX_EVENTREC *ev) {
  start_drag(ev);
  leftbutton = 1;
}

void leftup(AUX_EVENTREC *) { leftbutton = 0; }

void rightdown(AUX_EVENTREC *ev) {
  start_drag(ev);
  rightbutton = 1;
}

void rightup(AUX_EVENTREC *) { rightbutton = 0; }

void middledown(AUX_EVENTREC *) {
  incpitch = 0;
  incyaw = 0;
}

// Runs once per pass of the main loop; reads the pointer only while a drag
// button is held, the left drag taking precedence.
void idle() {
  if (leftbutton == 0 && rightbutton == 0)
    return;

  int x = 0;
  int y = 0;
  auxGetMouseLoc(&x, &y);
  if (x == ox && y == oy)
    return;

  if (leftbutton != 0) {
    // Relative to the last position. Horizontal motion turns about x and
    // vertical motion about y, the other pairing than the arrow keys':
    // deliberate. The whole sum is truncated at every pass, so steps worth
    // less than a degree pull a non-zero angle one degree toward 0.
    incpitch = static_cast<int>(incpitch + 2 * (x - ox) * fov / width);
    incyaw = static_cast<int>(incyaw + 2 * (y - oy) * fov / height);
  } else {
    // Measured from the press point, not the last position: every pass with
    // any motion adds the same step again while the pointer stays at that
    // height. Integer quotient, truncated toward zero.
    const int step = (90 * (y - origy)) / height;
    fov = fov + step;
    if (fov > 140.0)
      fov = 140.0;
    if (fov < 20.0)
      fov = 20.0;
  }
  ox = x;
  oy = y;
}
