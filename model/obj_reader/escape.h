// SPDX-License-Identifier: MIT
// Bytes of the file, or of its name, as a message shows them: one line that
// no byte can drive a terminal with and no character hides in. Internal to
// the reader, the programs and the toolkit's messages.
#pragma once

#include <cstddef>
#include <string>

#include "normals/fast_paths.h"

MESHLARK_BEGIN_NAMESPACE

// Room escape_text needs for `most` bytes: every byte may take four
// characters, the character at `most` may run three bytes on, and a NUL.
constexpr size_t escaped_room(size_t most) { return 4 * (most + 3) + 1; }

// Writes the bytes [p, p + n) to out, NUL-terminated, up to the first
// character that starts at or past p + most, and returns how many bytes it
// took. Valid UTF-8 is copied as it is, except what a reader cannot see or
// that moves the text around it: the controls (C0, DEL, the C1 controls in
// their UTF-8 form), every format and default-ignorable character (the
// bidirectional controls such as U+202E, the zero-width ones, the soft
// hyphen, U+FEFF, the variation selectors, the tag characters U+E0000 to
// U+E0FFF, fillers such as U+3164) and the line and paragraph separators
// U+2028 and U+2029. Each byte of those, and each byte that is no part of
// valid UTF-8, is written as an escape (\n, \r, \t, \xHH), and a backslash
// as \\, so that no escape can be mistaken for bytes of the text. out needs
// escaped_room(most).
size_t escape_text(const char *p, size_t n, size_t most, char *out);

// The whole of [p, p + n), escaped as above.
std::string escaped(const char *p, size_t n);

MESHLARK_END_NAMESPACE
