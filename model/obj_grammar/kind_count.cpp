// SPDX-License-Identifier: MIT
// The counting pass: a mapped text is counted a stretch at a time by
// count_line_kinds, a file read in blocks line by line by count_line_kind.
#include "model/obj_grammar/kind_count.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "normals/fast_paths.h"
#include "normals/work_in_parts.h"

MESHLARK_BEGIN_NAMESPACE

namespace {

struct count_job {
  char *block;
  line_kinds *n;
  kind_parts *parts;
};

}  // namespace

// Counts the kinds of the lines of a mapped text a stretch at a time, each
// prefaulted ahead and released behind as the line walk does.
static pass_end count_mapped_kinds(file_text *text, line_kinds *n) {
  const char *end = text->text + text->size;
  const char *begin = past_bom(text->text, end);
  prefault_text(text, text->text);
  for (const char *p = begin; p < end;) {
    const char *to =
        size_t(end - p) > mapped_stretch ? p + mapped_stretch : end;
    count_line_kinds(begin, p, to, end, n);
    p = to;
    // The count of the next stretch looks at the byte before it, whether a
    // line starts there: the page that holds that byte stays, or it would
    // be faulted in again (a whole large folio of the page cache at a
    // time) and kept to the end of the pass.
    release_text_behind(text, p - 1);
  }
  return PASS_DONE;
}

// Counts the kinds of the lines of a file read in blocks. Of each line only
// its first two bytes are kept, across the end of a block if need be, so a
// line of any length takes no room.
static pass_end count_block_kinds(int fd, char *block, line_kinds *n) {
  int seen = 0;  // bytes of the current line seen, up to 2
  char first = '\0';
  bool at_start = true;  // a UTF-8 byte-order mark may come first
  for (;;) {
    ssize_t got = read_block(fd, block);
    if (got < 0) {
      return PASS_FAILED;
    }
    if (got == 0) {
      break;
    }
    const char *p = block, *end = block + got;
    if (at_start) {
      at_start = false;
      p = past_bom(p, end);
    }
    while (p < end) {
      if (seen < 2) {
        char c = *p++;
        if (c == '\n') {
          count_line_kind(first, '\0', n);
          seen = 0;
          first = '\0';
        } else if (seen++ == 0) {
          first = c;
        } else {
          count_line_kind(first, c, n);
        }
        continue;
      }
      auto *nl =
          static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
      if (nl == nullptr) {
        break;
      }
      p = nl + 1;
      seen = 0;
      first = '\0';
    }
  }
  if (seen == 1) {
    count_line_kind(first, '\0', n);
  }
  return PASS_DONE;
}

#if MESHLARK_FAST_PATHS
// Below this many bytes a thread costs more in its start than it saves:
// measured whole-process on a 2.5 MB model, 256 KB to 768 KB a thread were
// alike, 128 KB slower.
static const long long least_thread_bytes = 512 << 10;

// The parts the threads take in turn: small enough that a thread kept
// waiting holds up little, large enough that taking one costs nothing.
static const long long part_bytes = 64 << 10;

// The parts hold every page of the text they read until the pass ends; a
// larger text is counted (and filled) a stretch at a time, which holds two.
static const long long most_parts_bytes = 16 * (long long)mapped_stretch;

// Runs work(k) for every part k below parts on threads at once, each
// thread taking the next part not yet taken: a thread that the machine
// leaves waiting holds up the others by one part, not by a whole share.
template <class Work>
static void run_parts_in_turn(int threads, int parts, Work &work) {
  std::atomic<int> next{0};
  auto each = [&](int) {
    for (int k; (k = next.fetch_add(1)) < parts;) {
      work(k);
    }
  };
  run_in_parts(threads, each);
}

// Counts a mapped text in parts cut at line starts, on threads at once;
// false when it is not worth cutting. PASS_SHRUNK in *how when the file
// shrank under a part.
static bool count_in_parts(file_text *text, line_kinds *n, kind_parts *parts,
                           pass_end *how) {
  const long long bytes = (long long)text->size;
  if (bytes > most_parts_bytes) {
    return false;
  }
  int threads = parts_for(bytes, least_thread_bytes);
  if (threads < 2) {
    return false;
  }
  // No more threads than processors, though the tests cut a small text
  // into many parts: a thread started costs the same whatever its part.
  cpu_set_t allowed;
  const int processors = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                             ? CPU_COUNT(&allowed)
                             : 1;
  threads = std::min(threads, std::max(processors, 2));
  long long pieces = std::max<long long>(threads, bytes / part_bytes);
  const int count = int(std::min<long long>(pieces, most_kind_parts));
  const char *text_end = text->text + text->size;
  const char *begin = past_bom(text->text, text_end);
  struct job {
    file_text *text;
    const char *begin;
    const char *end;
    kind_parts *parts;
    int count;
    std::atomic<bool> shrunk;
  } j = {text, begin, text_end, parts, count, {false}};
  // Each cut is found by the thread that takes its part: the first line
  // start at or after its share of the text (the text's end when none is
  // left).
  auto each = [&j](int k) {
    auto work = [](void *state) {
      auto *w = static_cast<std::pair<job *, int> *>(state);
      job &b = *w->first;
      const int part = w->second;
      const long long size = b.end - b.begin;
      auto cut = [&b, size](int i) -> const char * {
        if (i == 0) {
          return b.begin;
        }
        if (i == b.count) {
          return b.end;
        }
        const char *p = b.begin + size * i / b.count;
        auto *nl = static_cast<const char *>(
            std::memchr(p - 1, '\n', size_t(b.end - (p - 1))));
        return nl != nullptr ? nl + 1 : b.end;
      };
      const char *from = cut(part), *to = cut(part + 1);
      b.parts->from[part] = from - b.text->text;
      b.parts->n[part] = line_kinds{0, 0, 0};
      if (from < to) {
        count_line_kinds(b.begin, from, to, b.end, &b.parts->n[part]);
      }
    };
    std::pair<job *, int> w = {&j, k};
    if (!run_guarded(work, &w)) {
      j.shrunk.store(true);
    }
  };
  run_parts_in_turn(threads, count, each);
  if (j.shrunk.load()) {
    *how = PASS_SHRUNK;
    return true;
  }
  parts->count = count;
  parts->threads = threads;
  parts->from[count] = (long long)text->size;
  for (int k = 0; k < count; k++) {
    n->vert += parts->n[k].vert;
    n->nvert += parts->n[k].nvert;
    n->faces += parts->n[k].faces;
  }
  *how = PASS_DONE;
  return true;
}
#endif

static pass_end count_pass(file_text *text, void *state) {
  count_job *job = static_cast<count_job *>(state);
  if (text->text != nullptr) {
#if MESHLARK_FAST_PATHS
    pass_end how;
    if (count_in_parts(text, job->n, job->parts, &how)) {
      return how;
    }
#endif
    return count_mapped_kinds(text, job->n);
  }
  return count_block_kinds(text->fd, job->block, job->n);
}

pass_end count_kinds_of(int fd, char *block, line_kinds *n, kind_parts *parts) {
  parts->count = 0;
  count_job job = {block, n, parts};
  return run_over_file(fd, count_pass, &job);
}

MESHLARK_END_NAMESPACE
