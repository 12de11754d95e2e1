// The program's reader against the reference (meshlark_model_reference,
// every fast path off): both read one file, and everything each reading
// built must be the same. For the fuzz target, its regression replay and
// the reader's tests.
#pragma once

#include <string>

// Reads path with both readers and compares, bit for bit: the status, the
// counts and the normals flag, the bounding box, every vertex and normal,
// every face's kind and num and each of its entries as an index into its
// array, and every message. True when all agree; otherwise false with the
// first difference in *what. Both readings are freed before it returns, as
// is everything read before.
bool same_as_reference(const char *path, std::string *what);
