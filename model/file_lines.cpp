// Walking the lines of a model file: of its mapped text, or of the blocks
// read from it; and the counting pass's count of their kinds.
#include "model/file_lines.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "model/fast_paths.h"

MESHLARK_BEGIN_NAMESPACE

const char *past_bom(const char *p, const char *end) {
  return end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0 ? p + 3 : p;
}

void start_line_walk(line_walk *walk, file_text *file, char *block,
                     std::string *carry) {
  walk->file = file;
  walk->block = block;
  walk->carry = carry;
  walk->p = nullptr;
  walk->end = nullptr;
  walk->lines = 0;
  walk->first = true;
  walk->carry_given = false;
  walk->read_all = false;
  walk->how = PASS_DONE;
  carry->clear();
  if (file->text != nullptr) {
    walk->end = file->text + file->size;
    walk->p = past_bom(file->text, walk->end);
    walk->first = false;
    prefault_text(file, file->text);
  }
}

static void add_line(line_walk *walk, line_batch *batch, const char *begin,
                     const char *end, const char *limit) {
  if (walk->first) {
    walk->first = false;
    begin = past_bom(begin, end);
  }
  batch->line[batch->count++] = {begin, end, limit};
  walk->lines++;
}

static const int batch_lines = int(sizeof(line_batch::line) /
                                   sizeof(line_batch::line[0]));

// The lines of the mapped text, a batch at a time. The pages of the batch
// before are released here, once it has been handled.
static bool next_mapped_lines(line_walk *walk, line_batch *batch) {
  release_text_behind(walk->file, walk->p);
  const char *p = walk->p, *end = walk->end;
  while (batch->count < batch_lines && p < end) {
    auto *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
    if (nl == nullptr) {
      add_line(walk, batch, p, end, end);
      p = end;
      break;
    }
    add_line(walk, batch, p, nl, end);
    p = nl + 1;
  }
  walk->p = p;
  return batch->count > 0;
}

// The lines of the blocks read from the file. A batch ends with its block,
// which the next read overwrites, and a line put together in carry is a
// batch of its own.
static bool next_block_lines(line_walk *walk, line_batch *batch) {
  std::string *carry = walk->carry;
  if (walk->carry_given) {
    walk->carry_given = false;
    carry->clear();
  }
  for (;;) {
    while (walk->p < walk->end && batch->count < batch_lines) {
      const char *p = walk->p;
      auto *nl = static_cast<const char *>(
          std::memchr(p, '\n', size_t(walk->end - p)));
      if (nl == nullptr) {
        carry->assign(p, walk->end);
        walk->p = walk->end;
        break;
      }
      add_line(walk, batch, p, nl, walk->end);
      walk->p = nl + 1;
    }
    if (batch->count > 0) {
      return true;
    }
    if (walk->read_all) {
      if (carry->empty()) {
        return false;
      }
      // The last line, without a newline after it.
      const char *last = carry->data() + carry->size();
      add_line(walk, batch, carry->data(), last, last);
      walk->carry_given = true;
      return true;
    }
    ssize_t got = read(walk->file->fd, walk->block, block_size);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      walk->how = PASS_FAILED;
      return false;
    }
    if (got == 0) {
      walk->read_all = true;
      continue;
    }
    walk->p = walk->block;
    walk->end = walk->block + got;
    if (!carry->empty()) {
      auto *nl = static_cast<const char *>(
          std::memchr(walk->p, '\n', size_t(walk->end - walk->p)));
      if (nl == nullptr) {
        carry->append(walk->p, walk->end);
        walk->p = walk->end;
        continue;
      }
      carry->append(walk->p, nl);
      walk->p = nl + 1;
      const char *last = carry->data() + carry->size();
      add_line(walk, batch, carry->data(), last, last);
      walk->carry_given = true;
      return true;
    }
  }
}

bool next_lines(line_walk *walk, line_batch *batch) {
  batch->count = 0;
  batch->first = walk->lines + 1;
  return walk->file->text != nullptr ? next_mapped_lines(walk, batch)
                                     : next_block_lines(walk, batch);
}

namespace {

struct count_job {
  char *block;
  std::string *carry;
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
    release_text_behind(text, p);
  }
  return PASS_DONE;
}

static pass_end count_pass(file_text *text, void *state) {
  count_job *job = static_cast<count_job *>(state);
  if (text->text != nullptr) {
    return count_mapped_kinds(text, job->n);
  }
  line_walk walk;
  start_line_walk(&walk, text, job->block, job->carry);
  line_batch batch;
  while (next_lines(&walk, &batch)) {
    for (int i = 0; i < batch.count; i++) {
      const text_line &l = batch.line[i];
      count_line_kind(l.begin < l.end ? l.begin[0] : '\0',
                      l.end - l.begin > 1 ? l.begin[1] : '\0', job->n);
    }
  }
  return walk.how;
}

pass_end count_kinds_of(int fd, char *block, std::string *carry,
                        line_kinds *n) {
  count_job job = {block, carry, n};
  return run_over_file(fd, count_pass, &job);
}

MESHLARK_END_NAMESPACE
