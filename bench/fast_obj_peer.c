// SPDX-License-Identifier: MIT
// fast_obj, a peer for the load benchmark to compare against: its single
// header is read from the peers folder at build time, its implementation
// compiled here once, for the benchmark and the peer program alone.
#define FAST_OBJ_IMPLEMENTATION
#include <fast_obj.h>
