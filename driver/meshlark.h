// SPDX-License-Identifier: MIT
// The program's entry (an empty bounding box, the model read, the viewer)
// and what the thumbnailer shares with it.
#pragma once

#include <cstdio>

// Opens /dev/null on whichever of descriptors 0, 1 and 2 is closed. A closed
// one would otherwise be the next file opened (the X connection, a picture)
// and a timing line, a message or the GL library's words would be written
// into it. False when one cannot be opened.
bool open_standard_streams();

// From here on, an allocation through operator new that fails (the
// pixels, the drawing's scratch, Mesa's and LLVM's own C++) ends the
// program with the line "PROGRAM: NAME: out of memory" (NAME escaped) and
// status 1. Nothing there could go on without what it asked for, and an
// exception unwound through a library half way through a change could
// only crash or abort. Set after the reading: the reader has fallbacks of
// its own for a failed allocation.
void tell_out_of_memory(const char *program, const char *name);

// Tells on messages, in lines "meshlark: NAME: ..." (shown_name escaped by
// the caller), what keeps the window's first picture of a model with the
// box box of its vertices (xmax, xmin, ymax, ymin, zmax, zmin; no start
// values) small, cut off or thin: a scale the drawing's single precision
// cannot take, a box far from the origin the view is fitted from, one
// deeper than the view, one flat or thin and seen edge-on. Nothing when
// none of these holds. For a model with something to draw.
void tell_first_picture(FILE *messages, const char *shown_name,
                        const double box[6]);
