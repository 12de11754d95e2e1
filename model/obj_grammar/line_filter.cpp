// SPDX-License-Identifier: MIT
// The line filter of a copy in memory: each line's kind says how much of it
// the copy keeps.
#include "model/obj_grammar/line_filter.h"

#include <cstring>

#include "model/obj_grammar/line_kinds.h"
#include "normals/fast_paths.h"

MESHLARK_BEGIN_NAMESPACE

namespace {

// Puts [p, p + n) into the copy, unless the first line, kept as it stands,
// holds it already.
void keep(line_filter *f, memory_copy *c, const char *p, size_t n) {
  if (!f->muted) {
    put_in_copy(c, p, n);
  }
}

// Keeps of the bytes [p, end) what their lines' kinds say.
void filter_lines(line_filter *f, memory_copy *c, const char *p,
                  const char *end) {
  while (p < end) {
    switch (f->at) {
    case line_filter::LINE_START:
      if (kind_needs_second(*p)) {
        f->at = line_filter::AFTER_V;
        p++;
        break;
      }
      switch (kind_of_line(*p, '\0')) {
      // "l" and "p" elements are not drawn, but counted.
      case LINE_FACE:
      case LINE_ELEMENT: f->at = line_filter::KEEP; break;
      case LINE_INDENTED: f->at = line_filter::INDENT; break;
      default: f->at = line_filter::DROP; break;
      }
      break;
    case line_filter::AFTER_V:
      // A "vt" line is read by no pass.
      if (kind_of_line('v', *p) == LINE_IGNORED) {
        f->at = line_filter::DROP;
      } else {
        keep(f, c, "v", 1);
        f->at = line_filter::KEEP;
      }
      break;
    case line_filter::KEEP: {
      auto *nl =
          static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
      const char *to = nl != nullptr ? nl + 1 : end;
      keep(f, c, p, size_t(to - p));
      p = to;
      if (nl != nullptr) {
        f->at = line_filter::LINE_START;
      }
      break;
    }
    case line_filter::INDENT:
      // Ignored, but told when a kind letter follows the white space.
      while (p < end && (*p == ' ' || *p == '\t')) {
        p++;
      }
      if (p < end) {
        if (is_kind_letter(*p)) {
          char told[2] = {' ', *p++};
          keep(f, c, told, 2);
        }
        f->at = line_filter::DROP;
      }
      break;
    case line_filter::DROP: {
      auto *nl =
          static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
      if (nl == nullptr) {
        p = end;
      } else {
        keep(f, c, "\n", 1);
        p = nl + 1;
        f->at = line_filter::LINE_START;
      }
      break;
    }
    }
  }
}

// Keeps of the text [p, end) the first line as it stands and of the others
// what filter_lines keeps. The first line goes through filter_lines too,
// keeping nothing, so that the filter stands where it would after it.
void take_text(void *state, memory_copy *c, const char *p, const char *end) {
  auto *f = static_cast<line_filter *>(state);
  while (f->head_left > 0 && p < end) {
    size_t n = f->head_left < size_t(end - p) ? f->head_left : size_t(end - p);
    auto *nl = static_cast<const char *>(std::memchr(p, '\n', n));
    size_t k = nl != nullptr ? size_t(nl - p) + 1 : n;
    put_in_copy(c, p, k);
    f->muted = true;
    filter_lines(f, c, p, p + k);
    f->muted = false;
    f->head_left = nl != nullptr ? 0 : f->head_left - k;
    p += k;
  }
  filter_lines(f, c, p, end);
}

// A "v" that ends the text is kept, unless the first line, kept as it
// stands, holds it already.
void finish_text(void *state, memory_copy *c) {
  auto *f = static_cast<line_filter *>(state);
  if (f->at == line_filter::AFTER_V && f->head_left == 0) {
    put_in_copy(c, "v", 1);
  }
}

// A "v" at a line's start waits for the byte after it.
bool holds_back(const void *state) {
  return static_cast<const line_filter *>(state)->at == line_filter::AFTER_V;
}

}  // namespace

copy_filter filter_of_lines(line_filter *f) {
  return {take_text, finish_text, holds_back, f};
}

MESHLARK_END_NAMESPACE
