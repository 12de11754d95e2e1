// SPDX-License-Identifier: MIT
// Bytes of the file, or of its name, as a message shows them: one line that
// no byte can drive a terminal with. Internal to the reader.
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
// took. Valid UTF-8 is copied as it is; control characters (C0, DEL, the
// C1 controls in their UTF-8 form, and the format characters that reorder
// or hide text: the bidirectional controls such as U+202E and the
// zero-width U+200B to U+200D), each byte of them, and bytes that are no
// part of valid UTF-8 are written as escapes: \n, \r, \t, \xHH. out needs
// escaped_room(most).
size_t escape_text(const char *p, size_t n, size_t most, char *out);

// The whole of [p, p + n), escaped as above.
std::string escaped(const char *p, size_t n);

MESHLARK_END_NAMESPACE
