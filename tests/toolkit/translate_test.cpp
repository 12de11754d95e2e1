// SPDX-License-Identifier: MIT
// The translation of X key symbols and buttons into the toolkit's codes.
#include <gtest/gtest.h>

#include <X11/X.h>
#include <X11/keysym.h>

#include "toolkit/toolkit.h"
#include "toolkit/x11_translate.h"

namespace {

// The keypad arrows share the codes of the plain arrows, 37 to 40. Digits and letters keep their
// character value, so a and A stay two different keys.
TEST(KeyTranslation, KeysWithACode) {
  const struct {
    unsigned long keysym;
    int code;
  } cases[] = {
      {XK_Return, 13}, {XK_Escape, 27},   {XK_space, 32},   {XK_Left, 37},
      {XK_Up, 38},     {XK_Right, 39},    {XK_Down, 40},    {XK_KP_Left, 37},
      {XK_KP_Up, 38},  {XK_KP_Right, 39}, {XK_KP_Down, 40}, {XK_0, '0'},
      {XK_5, '5'},     {XK_9, '9'},       {XK_A, 'A'},      {XK_M, 'M'},
      {XK_Z, 'Z'},     {XK_a, 'a'},       {XK_q, 'q'},      {XK_z, 'z'},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(key_code_for_keysym(c.keysym), c.code)
        << "keysym 0x" << std::hex << c.keysym;
  }
}

TEST(KeyTranslation, OtherKeysHaveNone) {
  // Neighbours of the ranges, modifiers, function and keypad keys, and
  // symbols whose values equal a code (XK_Left is not 37).
  const unsigned long keysyms[] = {
      XK_slash,      XK_colon,    XK_at,        XK_bracketleft, XK_grave,
      XK_braceleft,  XK_Shift_L,  XK_Control_L, XK_Caps_Lock,   XK_F1,
      XK_KP_4,       XK_KP_Enter, XK_Tab,       XK_BackSpace,   XK_Delete,
      XK_Home,       XK_exclam,   XK_percent,   XK_apostrophe,  XK_parenleft,
      XK_adiaeresis, NoSymbol,
  };
  // XK_percent has the value 37, the code of the left arrow, so passing symbols through unchanged
  // would turn a percent sign into an arrow. XK_slash and XK_colon lie directly below 0 and above
  // 9, and would show a range that is one too wide.
  for (unsigned long keysym : keysyms) {
    EXPECT_EQ(key_code_for_keysym(keysym), -1)
        << "keysym 0x" << std::hex << keysym;
  }
}

// X numbers the middle button 2 and the right one 3, so the numbers cannot be passed on as they
// are.
TEST(ButtonTranslation, XButtonsToToolkitButtons) {
  EXPECT_EQ(button_for_x_button(Button1), AUX_LEFTBUTTON);
  EXPECT_EQ(button_for_x_button(Button3), AUX_RIGHTBUTTON);
  EXPECT_EQ(button_for_x_button(Button2), AUX_MIDDLEBUTTON);
  // Other buttons give 0, which matches no binding.
  for (unsigned int other : {0u, 4u, 5u, 6u, 7u, 8u})
    EXPECT_EQ(button_for_x_button(other), 0);
}

TEST(ButtonTranslation, HeldButtonsFromTheStateMask) {
  EXPECT_EQ(buttons_for_x_state(0), 0);
  // Modifier keys and the fourth button share the state mask with the three known buttons and must
  // add nothing.
  EXPECT_EQ(buttons_for_x_state(ShiftMask | ControlMask | Button4Mask), 0);
  EXPECT_EQ(buttons_for_x_state(Button1Mask | ShiftMask), AUX_LEFTBUTTON);
  EXPECT_EQ(buttons_for_x_state(Button3Mask), AUX_RIGHTBUTTON);
  // Several held buttons come back combined in one mask, as a motion event carries them.
  EXPECT_EQ(buttons_for_x_state(Button2Mask | Button3Mask),
            AUX_MIDDLEBUTTON | AUX_RIGHTBUTTON);
}

}  // namespace
