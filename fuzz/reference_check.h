// SPDX-License-Identifier: MIT
// The program's reader against the reference (meshlark_model_reference,
// every fast path off): both read one file, and everything each reading
// built must be the same. For the fuzz targets, their regression replay and
// the reader's tests.
#pragma once

#include <string>

#include "model/obj_reader/reader_tools.h"

// Looks at the program's reading before it is compared: true when it is
// sound, otherwise false with the fault in *what.
using reading_check = bool (*)(read_status status, const model_records *model,
                               const double box[6], std::string *what);

// Reads path with both readers and compares, bit for bit: the status, the
// counts and the normals flag, the bounding box, every vertex and normal,
// every face's kind and num and each of its entries as an index into its
// array, and every message. True when all agree (and check, unless nullptr,
// finds the program's reading sound); otherwise false with the first
// difference in *what. Both readings are freed before it returns, as is
// everything read before.
bool same_as_reference(const char *path, std::string *what,
                       reading_check check = nullptr);
