// SPDX-License-Identifier: MIT
// One libFuzzer target: the check that MESHLARK_FUZZ_CHECK names, one of
// fuzz_checks.h's or fit_check.h's, run on every input.
#include "fuzz/fit_check.h"
#include "fuzz/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return MESHLARK_FUZZ_CHECK(data, size);
}
