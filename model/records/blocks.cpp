// SPDX-License-Identifier: MIT
// The reader's zeroed blocks and the corner arena carved from them.
#include "model/records/blocks.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "normals/fast_paths.h"

MESHLARK_BEGIN_NAMESPACE

// One block handed out: from calloc (mapped 0), or its own mapping of
// mapped bytes at p.
struct held_block {
  void *p;
  size_t mapped;
};

// Never destroyed, so the blocks stay reachable until the process ends: the
// program never frees its records.
static std::vector<held_block> &blocks = *new std::vector<held_block>;

static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
static const uintptr_t huge = uintptr_t(1) << 21;

// A large model's records take hundreds of megabytes, and a page fault for
// every 4 KiB of them costs several times what zeroing the page does: huge
// pages are asked for where the system gives them on request, and the pages
// of [from, to) not yet faulted in are prefaulted in one call.
// A system without this advice faults them in as they are written.
static void populate(const void *from, const void *to) {
#if MESHLARK_FAST_PATHS && defined(MADV_POPULATE_WRITE)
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

// A block of a quarter huge page or more is mapped on its own, starting at
// a huge page boundary and running to one, so that every page of it can be
// a huge page: a calloc block starts just past a boundary, and the partial
// huge pages at its two ends were faulted in 4 KiB at a time. A quarter,
// because prefaulting one 2 MiB huge page costs about what 300 KiB of
// 4 KiB pages do (0.07 ms against 0.24 ms a MiB, measured on x86-64): a
// model of the bunny's size spent a third of its reading on the first
// touch of its records. Fresh anonymous memory reads as zeros. nullptr
// when the mapping fails.
static void *map_aligned(size_t bytes, size_t *mapped) {
  if (bytes > size_t(-1) - 2 * huge) {
    return nullptr;
  }
  size_t rounded = (bytes + huge - 1) & ~(huge - 1);
  size_t span = rounded + huge;
  void *m = mmap(nullptr, span, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) {
    return nullptr;
  }
  uintptr_t start = reinterpret_cast<uintptr_t>(m);
  uintptr_t aligned = (start + huge - 1) & ~(huge - 1);
  if (aligned > start) {
    munmap(m, aligned - start);
  }
  uintptr_t end = start + span;
  if (end > aligned + rounded) {
    munmap(reinterpret_cast<void *>(aligned + rounded),
           end - (aligned + rounded));
  }
  void *p = reinterpret_cast<void *>(aligned);
  madvise(p, rounded, MADV_HUGEPAGE);
  *mapped = rounded;
  return p;
}

static const size_t mapped_alone = huge / 4;

// The unwritten end of the last mapping a block left room in: a later
// block of mapped_alone bytes or more that fits is carved from it, so a
// small model's vertex and normal arrays share one huge page. Fresh, so
// zero; it goes with its mapping.
static char *spare = nullptr;
static size_t spare_bytes = 0;

static void *carve_spare(size_t bytes) {
  const size_t line = 64;
  if (bytes > spare_bytes) {
    return nullptr;
  }
  char *p = spare;
  size_t used = bytes <= spare_bytes - line ? (bytes + line - 1) & ~(line - 1)
                                            : spare_bytes;
  spare += used;
  spare_bytes -= used;
  return p;
}

// A new mapping's end past the block, when it is more than the spare kept.
static void keep_spare(void *p, size_t bytes, size_t mapped) {
  size_t used = (bytes + 63) & ~size_t(63);
  if (used < mapped && mapped - used > spare_bytes) {
    spare = static_cast<char *>(p) + used;
    spare_bytes = mapped - used;
  }
}

// The readers' parts carve corners on threads of their own.
static std::mutex &taking = *new std::mutex;

// Zeroed room, remembered; its pages prefaulted when it is to be written
// whole.
static void *take(size_t count, size_t size, bool whole) {
  std::lock_guard<std::mutex> hold(taking);
  if (count == 0) {
    count = 1;
  }
  if (size != 0 && count > size_t(-1) / size) {
    return nullptr;
  }
  size_t bytes = count * size;
  size_t mapped = 0;
  // Huge-page blocks are a fast path: the reference takes them all from
  // calloc.
  bool alone = MESHLARK_FAST_PATHS && bytes >= mapped_alone;
  void *p = alone ? carve_spare(bytes) : nullptr;
  if (p != nullptr) {
    if (whole) {
      populate(p, static_cast<char *>(p) + bytes);
    }
    return p;
  }
  p = alone ? map_aligned(bytes, &mapped) : std::calloc(count, size);
  if (p == nullptr) {
    return nullptr;
  }
  try {
    blocks.push_back({p, mapped});
  } catch (const std::bad_alloc &) {
    if (mapped != 0) {
      munmap(p, mapped);
    } else {
      std::free(p);
    }
    return nullptr;
  }
  if (mapped != 0) {
    keep_spare(p, bytes, mapped);
  }
  if (whole) {
    populate(p, static_cast<char *>(p) + bytes);
  }
  return p;
}

void *take_block(size_t count, size_t size) { return take(count, size, true); }

void *take_untouched_block(size_t count, size_t size) {
  return take(count, size, false);
}

void free_blocks() {
  for (const held_block &b : blocks) {
    if (b.mapped != 0) {
      munmap(b.p, b.mapped);
    } else {
      std::free(b.p);
    }
  }
  blocks.clear();
  spare = nullptr;
  spare_bytes = 0;
  blocks.shrink_to_fit();
}

// Blocks start small, so a tiny model takes little, and double up to 16 M
// pointers (128 MiB), so a large one takes few. The tail of the last block
// is never written and costs no memory: an arena block's pages are
// prefaulted a stretch at a time, just ahead of the carving.
static const size_t first_block = size_t(1) << 14;
static const size_t largest_block = size_t(1) << 24;
static const size_t populated_stretch = (size_t(2) << 20) / sizeof(void *);

void start_arena(corner_arena *arena) {
  arena->next = nullptr;
  arena->left = 0;
  arena->block = first_block;
  arena->populated = nullptr;
  arena->block_size = 0;
  arena->room = SIZE_MAX;
  arena->carved_before = 0;
  arena->past_room = false;
}

void limit_corners(corner_arena *arena, size_t room) { arena->room = room; }

// With room to spare: a face reader holds room for a whole short line
// before it knows how many corners it has, and the last face of a model
// must not take a block of its own for that. A small model's block is
// then no larger than it needs: its pages are prefaulted whole.
static const size_t expected_spare = 1024;

void expect_corners(corner_arena *arena, size_t n) {
  arena->block =
      n < largest_block - expected_spare ? n + expected_spare : largest_block;
}

vert_struct **take_arena_block(corner_arena *arena, size_t n) {
  size_t size = n > arena->block ? n : arena->block;
  // What was carved of the current block, then a block no larger than the
  // room left: the carving never passes the room.
  const size_t carved = arena->carved_before + (arena->block_size - arena->left);
  const size_t left = arena->room > carved ? arena->room - carved : 0;
  if (n > left) {
    arena->past_room = true;
    return nullptr;
  }
  size = size < left ? size : left;
  auto *p = static_cast<vert_struct **>(take(size, sizeof(void *), false));
  if (p == nullptr) {
    return nullptr;
  }
  arena->carved_before = carved;
  arena->block_size = size;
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

MESHLARK_END_NAMESPACE
