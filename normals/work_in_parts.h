// SPDX-License-Identifier: MIT
// A large job cut into parts that run at once, one thread a part: used by
// the fast paths of the readers and of normal generation. Here, in the
// lower of the two libraries, so that both include it.
#pragma once

#include <thread>

#include "normals/fast_paths.h"

MESHLARK_BEGIN_NAMESPACE

// The number of parts worth making of a job of amount units when each part
// should hold at least least units: at least 1, at most the processors this
// process may run on (its affinity mask), and 1 with the fast paths off.
int parts_for(long long amount, long long least);

// Runs work(state, part) for every part from 0 to parts-1, part 0 on the
// calling thread and each other part on a thread of its own, and returns
// when all are done. A part whose thread cannot be started (no memory, a
// process limit) runs on the calling thread instead, so every part runs
// exactly once whatever happens. work must not throw.
void run_in_parts(int parts, void (*work)(void *state, int part), void *state);

// Asks that thread t run on the processors this process may use other than
// the one the caller is on: a new thread starts on its creator's processor,
// and the scheduler has been seen to leave it there for milliseconds,
// taking turns with its creator instead of running beside it. Nothing when
// there is no other processor. run_in_parts does it for its threads.
void move_off_caller(std::thread &t);

// The same for any callable taking the part's number.
template <class Work>
void run_in_parts(int parts, Work &work) {
  run_in_parts(
      parts, [](void *state, int part) { (*static_cast<Work *>(state))(part); },
      &work);
}

// For tests and the fuzzer: while nonzero, parts_for takes this as every
// job's least part and ignores the processor count (up to a limit of 64
// parts), so small inputs are cut as large ones are. 0 restores the rule.
void set_least_part_for_tests(long long least);

MESHLARK_END_NAMESPACE
