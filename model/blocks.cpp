// The reader's zeroed blocks and the corner arena carved from them.
#include "model/blocks.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

// Never destroyed, so the blocks stay reachable until the process ends: the
// program never frees its records.
static std::vector<void *> &blocks = *new std::vector<void *>;

static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));

// A large model's records take hundreds of megabytes, and a page fault for
// every 4 KiB of them costs as much as reading the file: huge pages are asked
// for where the system gives them on request, and the pages of [from, to)
// that are not in place yet are put there at once (populate). A system
// without this advice faults them in as they are written.
static void ask_huge_pages(const void *p, size_t bytes) {
  const uintptr_t huge = uintptr_t(1) << 21;
  uintptr_t from = (reinterpret_cast<uintptr_t>(p) + huge - 1) & ~(huge - 1);
  uintptr_t to = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(huge - 1);
  if (to > from) {
    madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
  }
}

static void populate(const void *from, const void *to) {
#ifdef MADV_POPULATE_WRITE
  uintptr_t a = (reinterpret_cast<uintptr_t>(from) + page - 1) & ~(page - 1);
  uintptr_t b = reinterpret_cast<uintptr_t>(to) & ~(page - 1);
  if (b > a) {
    madvise(reinterpret_cast<void *>(a), b - a, MADV_POPULATE_WRITE);
  }
#else
  (void)from;
  (void)to;
#endif
}

// Zeroed room from calloc, remembered; its pages put in place at once when
// it is to be written whole.
static void *take(size_t count, size_t size, bool whole) {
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
  try {
    blocks.push_back(p);
  } catch (const std::bad_alloc &) {
    std::free(p);
    return nullptr;
  }
  ask_huge_pages(p, count * size);
  if (whole) {
    populate(p, static_cast<char *>(p) + count * size);
  }
  return p;
}

void *take_block(size_t count, size_t size) { return take(count, size, true); }

void free_blocks() {
  for (void *p : blocks) {
    std::free(p);
  }
  blocks.clear();
  blocks.shrink_to_fit();
}

// Blocks start small, so a tiny model takes little, and double up to 16 M
// pointers (128 MiB), so a large one takes few. The tail of the last block
// is never written and costs no memory: an arena block's pages are put in
// place a stretch at a time, just ahead of the carving.
static const size_t first_block = size_t(1) << 14;
static const size_t largest_block = size_t(1) << 24;
static const size_t populated_stretch = (size_t(2) << 20) / sizeof(void *);

void start_arena(corner_arena *arena) {
  arena->next = nullptr;
  arena->left = 0;
  arena->block = first_block;
  arena->populated = nullptr;
}

vert_struct **take_arena_block(corner_arena *arena, size_t n) {
  size_t size = n > arena->block ? n : arena->block;
  auto *p = static_cast<vert_struct **>(take(size, sizeof(void *), false));
  if (p == nullptr) {
    return nullptr;
  }
  arena->next = p;
  arena->left = size;
  arena->populated = p;
  if (arena->block < largest_block) {
    arena->block *= 2;
  }
  return p;
}

void populate_ahead(corner_arena *arena) {
  // Through a stretch past the carving, within the block.
  size_t ahead =
      arena->left < populated_stretch ? arena->left : populated_stretch;
  populate(arena->populated, arena->next + ahead);
  arena->populated = arena->next + ahead;
}
