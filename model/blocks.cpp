// The reader's zeroed blocks and the corner arena carved from them.
#include "model/blocks.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

// Never destroyed, so the blocks stay reachable until the process ends: the
// program never frees its records.
static std::vector<void *> &blocks = *new std::vector<void *>;

void *take_block(size_t count, size_t size) {
  if (count == 0) {
    count = 1;
  }
  if (size != 0 && count > size_t(-1) / size) {
    return nullptr;
  }
  void *p = std::calloc(count, size);
  if (p == nullptr) {
    return nullptr;
  }
  // A large model's records take hundreds of megabytes, and a page fault for
  // every 4 KiB of them costs as much as reading the file: ask for huge pages
  // where the system gives them on request.
  size_t bytes = count * size;
  const uintptr_t huge = uintptr_t(1) << 21;
  uintptr_t from = (reinterpret_cast<uintptr_t>(p) + huge - 1) & ~(huge - 1);
  uintptr_t to = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(huge - 1);
  if (to > from) {
    madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
  }
  try {
    blocks.push_back(p);
  } catch (const std::bad_alloc &) {
    std::free(p);
    return nullptr;
  }
  return p;
}

void free_blocks() {
  for (void *p : blocks) {
    std::free(p);
  }
  blocks.clear();
  blocks.shrink_to_fit();
}

// Blocks start small, so a tiny model takes little, and double up to 16 M
// pointers (128 MiB), so a large one takes few. The untouched tail of the last
// block is never written, and calloc's fresh pages cost no memory until they
// are.
static const size_t first_block = size_t(1) << 14;
static const size_t largest_block = size_t(1) << 24;

void start_arena(corner_arena *arena) {
  arena->next = nullptr;
  arena->left = 0;
  arena->block = first_block;
}

vert_struct **reserve_corners(corner_arena *arena, size_t n) {
  if (n > arena->left) {
    size_t size = n > arena->block ? n : arena->block;
    auto *p = static_cast<vert_struct **>(take_block(size, sizeof(void *)));
    if (p == nullptr) {
      return nullptr;
    }
    arena->next = p;
    arena->left = size;
    if (arena->block < largest_block) {
      arena->block *= 2;
    }
  }
  return arena->next;
}

vert_struct **carve_corners(corner_arena *arena, size_t n) {
  vert_struct **room = reserve_corners(arena, n);
  if (room != nullptr) {
    arena->next += n;
    arena->left -= n;
  }
  return room;
}
