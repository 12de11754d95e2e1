// SPDX-License-Identifier: MIT
// The toolkit's off-screen window (meshlark_toolkit_offscreen): a picture in
// memory drawn through EGL with no display, for programs that save what the
// viewer draws. It needs no X server and links no X library.
#pragma once

// Opens the picture of the size given to auxInitPosition, RGBA with alpha
// and a depth buffer, and makes its GL context current with the clear
// colour black and the identity in the current matrix, as auxInitWindow
// does for a window. Returns null, or a short text saying which step failed
// ("out of memory" when EGL ran out of it).
const char *auxInitOffscreen(void);

// The frame that the last auxSwapBuffers finished, read back: width x
// height pixels of four bytes (red, green, blue, alpha), rows from the top.
// Null before the first swap, and after one that found no memory for the
// pixels. Valid until the next swap.
const unsigned char *auxOffscreenPixels(int *width, int *height);

// Opens count more pictures beside the one auxInitOffscreen opened, of its
// size and kind, each with a GL context of its own that shares nothing with
// the others: threads draw parts of one picture into them at once. Call
// after auxInitOffscreen, from its thread. Returns null, or a short text
// saying which step failed; none is then left open.
const char *auxOpenOffscreenParts(int count);

// Makes part number part (0 to count - 1) current on the calling thread,
// or, with -1, leaves that thread with no context. Whether it did.
bool auxMakeOffscreenPartCurrent(int part);

// Closes every part; none may be current on any thread.
void auxCloseOffscreenParts(void);
