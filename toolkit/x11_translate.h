// SPDX-License-Identifier: MIT
// From the window system's key symbols and button numbers to the toolkit's
// key codes and buttons. Pure functions, defined in platform_x11.cpp.
#pragma once

// The key code of an X key symbol (Return 13, Escape 27, space 32, the arrows
// 37 to 40, digits and letters their characters), or -1 for a key without one.
int key_code_for_keysym(unsigned long keysym);

// The toolkit button of an X button number: 1 is 1 (left), 3 is 2 (right),
// 2 is 4 (middle); every other number is 0, which matches no binding.
int button_for_x_button(unsigned int x_button);

// The toolkit buttons held in an X key-and-button state mask, or-ed together.
int buttons_for_x_state(unsigned int state);
