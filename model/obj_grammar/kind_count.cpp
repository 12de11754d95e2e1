// SPDX-License-Identifier: MIT
// The counting pass: a mapped text is counted a stretch at a time by
// count_line_kinds, a file read in blocks line by line by count_line_kind.
#include "model/obj_grammar/kind_count.h"

#include <cstring>

#include "normals/fast_paths.h"

MESHLARK_BEGIN_NAMESPACE

namespace {

struct count_job {
  char *block;
  line_kinds *n;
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

static pass_end count_pass(file_text *text, void *state) {
  count_job *job = static_cast<count_job *>(state);
  if (text->text != nullptr) {
    return count_mapped_kinds(text, job->n);
  }
  return count_block_kinds(text->fd, job->block, job->n);
}

pass_end count_kinds_of(int fd, char *block, line_kinds *n) {
  count_job job = {block, n};
  return run_over_file(fd, count_pass, &job);
}

MESHLARK_END_NAMESPACE
