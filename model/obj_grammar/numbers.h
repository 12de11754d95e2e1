// SPDX-License-Identifier: MIT
// Reading the decimal numbers of vertex and normal lines: as "%lf" reads
// them, with the value strtod gives. Internal to the reader.
#pragma once

#include <cstddef>

#include "model/bytes_in/bytes.h"
#include "normals/fast_paths.h"

MESHLARK_BEGIN_NAMESPACE

// Reads one number at p after optional white space, as "%lf" does: an
// optional sign, decimal digits with an optional point and exponent, or
// hexadecimal, "inf", "infinity" and "nan". Returns the position after the
// number, or nullptr when none begins there (*value is then untouched). The
// value is strtod's, infinities and NaN included; the caller decides what a
// non-finite value becomes. The memory up to limit (at or after end) may be
// looked at in whole words; nothing past end is taken.
const char *read_double(const char *p, const char *end, const char *limit,
                        double *value);

// The same, reading nothing past the end of the text.
const char *read_double(const char *p, const char *end, double *value);

// Reads up to three numbers at p as three read_double calls in a row would,
// stopping where none begins: those read go to values, the others keep what
// they held. Returns which of those read are not finite (bit i for
// values[i]); when any is, *bad_text and *bad_length give the text of the
// first of them, from its first byte that is not white space.
unsigned read_three_doubles_one_by_one(const char *p, const char *end,
                                       const char *limit, double values[3],
                                       const char **bad_text,
                                       size_t *bad_length);

MESHLARK_END_NAMESPACE
