// SPDX-License-Identifier: MIT
// Memory that the records point into: zeroed blocks, kept on one
// process-wide list so that a tool that reads many models in one process
// can give them back. Internal to the reader.
#pragma once

#include <cstddef>

#include "model/mesh.h"
#include "normals/fast_paths.h"

MESHLARK_BEGIN_NAMESPACE

// Zeroed room for count items of size bytes (at least one item), remembered
// for free_blocks. nullptr when memory runs out or the size overflows.
void *take_block(size_t count, size_t size);

// The same room with its pages not faulted in: for a reader whose threads
// each write their own share of it first, so that the zeroing of the pages
// is shared out too.
void *take_untouched_block(size_t count, size_t size);

// Frees every block take_block has handed out.
void free_blocks();

// Corner-pointer arrays carved one after the other from a few large zeroed
// blocks; a carved array is never moved or resized.
struct corner_arena {
  vert_struct **next;       // the free part of the current block
  size_t left;              // pointers left there
  size_t block;             // pointers in the next block to take
  vert_struct **populated;  // pages before this are prefaulted
  size_t block_size;        // pointers in the current block
  size_t room;              // pointers that may be carved in all
  size_t carved_before;     // pointers carved from the blocks before
  bool past_room;           // a block was refused for the room alone
};

// An empty arena, with no bound on its room: its first carve takes the
// first block.
void start_arena(corner_arena *arena);

// Bounds what the arena carves to room pointers in all: a carve past that
// gets nullptr and past_room is set, so a reader can tell a limit from
// memory running out. (A reservation past it is refused too, though fewer
// may have been carved of it.)
void limit_corners(corner_arena *arena, size_t room);

// Sizes the empty arena's first block for about n pointers, the room a
// reader expects from its face count, so that a model of moderate size
// takes one block instead of a run of small ones, and a tiny one a tiny
// block; up to the largest block.
void expect_corners(corner_arena *arena, size_t n);

// The arena's next block, with room for at least n pointers; nullptr when
// memory runs out. For reserve_corners.
vert_struct **take_arena_block(corner_arena *arena, size_t n);

// Prefaults the pages of a stretch past the carving. For carve_corners.
void populate_ahead(corner_arena *arena);

// Zeroed room for at least n pointers at the arena's free part, not yet
// taken: the next carve starts there. nullptr when memory runs out.
inline vert_struct **reserve_corners(corner_arena *arena, size_t n) {
  return n <= arena->left ? arena->next : take_arena_block(arena, n);
}

// Zeroed room for n pointers (n > 0). nullptr when memory runs out.
inline vert_struct **carve_corners(corner_arena *arena, size_t n) {
  vert_struct **room = reserve_corners(arena, n);
  if (room == nullptr) {
    return nullptr;
  }
  arena->next += n;
  arena->left -= n;
  if (arena->next > arena->populated) {
    populate_ahead(arena);
  }
  return room;
}

MESHLARK_END_NAMESPACE
