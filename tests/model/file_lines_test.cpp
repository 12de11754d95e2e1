// SPDX-License-Identifier: MIT
// The lines of a file as the reader's passes see them: the mapped path of a
// regular file and the block path of a pipe give the same lines, and a file
// that shrinks under its mapping ends the pass instead of the process.
#include "model/bytes_in/file_lines.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "model/obj_grammar/kind_count.h"
#include "model/obj_grammar/line_kinds.h"
#include "model_file.h"

namespace {

struct seen_line {
  std::string text;
  long long number;
  bool operator==(const seen_line &o) const {
    return text == o.text && number == o.number;
  }
};

std::string temp_path(const char *name) {
  const char *dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/meshlark-lines-" +
         std::to_string(getpid()) + "-" + name;
}

std::vector<seen_line> lines_of_fd(int fd, pass_end *how) {
  std::vector<char> block(block_size);
  std::string carry;
  std::vector<seen_line> seen;
  *how = each_line_of(
      fd, block.data(), &carry, read_past_kind,
      [&](const char *p, const char *e, const char *limit, long long n) {
        EXPECT_GE(limit, e);
        seen.push_back({std::string(p, e), n});
        return true;
      });
  return seen;
}

// Runs read(fd) over text written to a regular file.
template <class Read>
void through_file(const std::string &text, Read &&read) {
  std::string path = temp_path("file");
  FILE *f = std::fopen(path.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  int fd = open(path.c_str(), O_RDONLY);
  read(fd);
  close(fd);
  std::remove(path.c_str());
}

std::vector<seen_line> lines_of_file(const std::string &text, pass_end *how) {
  std::vector<seen_line> seen;
  through_file(text, [&](int fd) { seen = lines_of_fd(fd, how); });
  return seen;
}

std::vector<seen_line> lines_of_pipe(const std::string &text, pass_end *how) {
  std::vector<seen_line> seen;
  through_pipe(text, [&](int fd) { seen = lines_of_fd(fd, how); });
  return seen;
}

// The counting pass's kinds of the lines of an open file.
line_kinds kinds_of_fd(int fd) {
  std::vector<char> block(block_size);
  line_kinds n = {0, 0, 0};
  kind_parts parts;
  pass_end how = count_kinds_of(fd, block.data(), &n, &parts);
  EXPECT_EQ(how, PASS_DONE);
  return n;
}

// The kinds counted one line at a time from the lines themselves.
line_kinds kinds_of_lines(const std::vector<std::string> &lines) {
  line_kinds n = {0, 0, 0};
  for (const std::string &line : lines) {
    count_line_kind(line.size() > 0 ? line[0] : '\0',
                    line.size() > 1 ? line[1] : '\0', &n);
  }
  return n;
}

bool operator==(const line_kinds &a, const line_kinds &b) {
  return a.vert == b.vert && a.nvert == b.nvert && a.faces == b.faces;
}

struct text_case {
  const char *name;
  std::string text;
  std::vector<std::string> lines;
};

std::vector<text_case> text_cases() {
  std::string long_line = "v" + std::string(3 * block_size + 16, 'x');
  std::string many;
  std::vector<std::string> many_lines;
  for (int i = 0; i < 40000; i++) {  // crosses several blocks at odd places
    many_lines.push_back("v " + std::to_string(i) +
                         std::string(size_t(i % 13), ' ') + "1 2");
    many += many_lines.back() + "\n";
  }
  // Short lines and lines longer than a stretch, so that the mapped walk
  // releases pages inside lines and between them, and ends batches early.
  std::string across;
  std::vector<std::string> across_lines;
  for (int i = 0; across.size() < 5 * mapped_stretch; i++) {
    std::string line =
        i % 50000 == 49999
            ? "f" + std::string(mapped_stretch + size_t(i % 7) * 4099, ' ') +
                  "1"
            : "v " + std::to_string(i);
    across_lines.push_back(line);
    across += line + "\n";
  }
  return {
      {"one line", "v 1 2 3\n", {"v 1 2 3"}},
      {"no final newline", "v 1\nf 1", {"v 1", "f 1"}},
      {"empty lines kept", "\n\nv\n", {"", "", "v"}},
      {"short lines", "v\nf\nvn\nvt\n\nq", {"v", "f", "vn", "vt", "", "q"}},
      {"carriage returns stay", "v 1\r\nf 1\r\n", {"v 1\r", "f 1\r"}},
      {"byte-order mark skipped", "\xEF\xBB\xBFv 1\nv 2\n", {"v 1", "v 2"}},
      {"mark only at the start",
       "v 1\n\xEF\xBB\xBFv 2\n",
       {"v 1", "\xEF\xBB\xBFv 2"}},
      {"a short start is no mark", "\xEF\xBB\n", {"\xEF\xBB"}},
      {"longer than a block",
       "f 1\n" + long_line + "\nq 2",
       {"f 1", long_line, "q 2"}},
      {"a long last line", long_line, {long_line}},
      {"many lines", many, many_lines},
      {"across stretches", across, across_lines},
  };
}

TEST(FileLines, MappedFileAndPipeGiveTheSameLines) {
  for (const text_case &c : text_cases()) {
    std::vector<seen_line> want;
    for (size_t i = 0; i < c.lines.size(); i++)
      want.push_back({c.lines[i], (long long)(i + 1)});
    pass_end how_file = PASS_FAILED, how_pipe = PASS_FAILED;
    EXPECT_TRUE(lines_of_file(c.text, &how_file) == want)
        << c.name << " (file)";
    EXPECT_TRUE(lines_of_pipe(c.text, &how_pipe) == want)
        << c.name << " (pipe)";
    EXPECT_EQ(how_file, PASS_DONE) << c.name;
    EXPECT_EQ(how_pipe, PASS_DONE) << c.name;
  }
}

// Of a line that no pass reads past its kind, read in blocks, only the first
// bytes are held and given; the mapped text gives it whole, as it holds it
// anyway. With the fast paths off no file is mapped: it is read in blocks.
TEST(FileLines, AnUnreadLongLineIsNotHeldWhole) {
  std::string comment = "#" + std::string(3 * block_size, 'x');
  std::string vt = "vt" + std::string(2 * block_size, ' ');
  std::string text = "f 1\n" + comment + "\n" + vt + "\nq 2\n" + comment;
  pass_end how = PASS_FAILED;
  std::vector<seen_line> want = {{"f 1", 1},
                                 {comment.substr(0, 64), 2},
                                 {vt.substr(0, 64), 3},
                                 {"q 2", 4},
                                 {comment.substr(0, 64), 5}};
  EXPECT_TRUE(lines_of_pipe(text, &how) == want);
  EXPECT_EQ(how, PASS_DONE);
  std::vector<seen_line> whole = {
      {"f 1", 1}, {comment, 2}, {vt, 3}, {"q 2", 4}, {comment, 5}};
  EXPECT_TRUE(lines_of_file(text, &how) ==
              (MESHLARK_FAST_PATHS ? whole : want));
}

// The resident size of the mapping of path that holds p, in kB, from
// /proc/self/smaps; -1 when p lies in no mapping of that file.
long resident_kb(const void *p, const std::string &path) {
  FILE *f = std::fopen("/proc/self/smaps", "r");
  char line[4096];
  bool inside = false;
  long kb = -1;
  while (f != nullptr && std::fgets(line, sizeof line, f) != nullptr) {
    unsigned long from, to;
    char dash;
    if (std::sscanf(line, "%lx%c%lx", &from, &dash, &to) == 3 && dash == '-') {
      inside = uintptr_t(p) >= from && uintptr_t(p) < to &&
               std::string(line).find(path) != std::string::npos;
    } else if (inside && std::sscanf(line, "Rss: %ld kB", &kb) == 1) {
      break;
    }
  }
  if (f != nullptr)
    std::fclose(f);
  return inside ? kb : -1;
}

// A line of many stretches does not stay mapped whole while its newline is
// looked for: the pages behind the search are released.
TEST(FileLines, ALongLineIsReleasedWhileItsEndIsSought) {
  std::string path = temp_path("long");
  {
    std::string text =
        "#" + std::string(16 * mapped_stretch, 'x') + "\nv 0 0 0\n";
    FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  int fd = open(path.c_str(), O_RDONLY);
  std::vector<char> block(block_size);
  std::string carry;
  long kb = -2;
  each_line_of(fd, block.data(), &carry, read_past_kind,
               [&](const char *p, const char *, const char *, long long n) {
                 if (n == 2)
                   kb = resident_kb(p, path);
                 return true;
               });
  close(fd);
  std::remove(path.c_str());
  if (kb == -1)
    GTEST_SKIP() << "the file was read in blocks, not mapped";
  EXPECT_GE(kb, 0);
  EXPECT_LT(kb, long(3 * mapped_stretch / 1024))
      << "kB resident of a 64 MB line";
}

// A field of /proc/self/status ("VmRSS", "VmHWM") in kB, or -1.
long status_kb(const char *field) {
  FILE *f = std::fopen("/proc/self/status", "r");
  char line[256];
  long kb = -1;
  size_t n = std::strlen(field);
  while (f != nullptr && std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
      kb = std::strtol(line + n + 1, nullptr, 10);
    }
  }
  if (f != nullptr)
    std::fclose(f);
  return kb;
}

// How far the resident size rose above where it stood while pass(fd) ran,
// in kB: the peak is set back to the present size first. -1 when the
// kernel keeps no peak that can be set back.
template <class Pass>
long resident_rise_kb(const std::string &path, Pass &&pass) {
  FILE *refs = std::fopen("/proc/self/clear_refs", "w");
  if (refs == nullptr)
    return -1;
  bool reset = std::fputs("5", refs) >= 0;
  reset = std::fclose(refs) == 0 && reset;
  long before = status_kb("VmRSS");
  int fd = open(path.c_str(), O_RDONLY);
  pass(fd);
  close(fd);
  long peak = status_kb("VmHWM");
  return reset && before >= 0 && peak >= 0 ? peak - before : -1;
}

// Sparse files of zeros, read by both passes: first with none of them in
// the page cache, as a fresh file is, then again once the first reading
// has put them there. One is a single line of 1 GB that no handler reads;
// the other holds lines of 6 MB that the handler reads whole, as a reader
// of long face lines does, and each may be held while it is read. Either
// way no pass holds more than a few stretches of the file besides.
TEST(FileLines, LongLinesAreHeldAFewStretchesAtATime) {
  if (sizeof(MESHLARK_TEST_EMULATOR) > 1)
    GTEST_SKIP() << "under an emulator the resident size is the emulator's "
                    "too";
  struct sparse_case {
    const char *name;
    size_t size;
    size_t line;  // the length of each line with its newline
    bool read;    // the handler reads every line whole
  };
  for (const sparse_case &c :
       {sparse_case{"one unread line", size_t(1) << 30, size_t(1) << 30, false},
        sparse_case{"lines read whole", 24 * (size_t(6) << 20), size_t(6) << 20,
                    true}}) {
    const size_t size = c.size;
    std::string path = temp_path("sparse");
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    bool made = ftruncate(fd, off_t(size)) == 0;
    for (size_t at = c.line - 1; made && at < size && c.line < size;
         at += c.line)
      made = pwrite(fd, "\n", 1, off_t(at)) == 1;
    made = made && fsync(fd) == 0;
    close(fd);
    if (!made) {
      std::remove(path.c_str());
      GTEST_SKIP() << "no room for a sparse file";
    }
    // A pass holds about three stretches; twice that leaves room for the
    // kernel's read-ahead on a busy machine and still tells a pass that
    // keeps what it has walked (hundreds of MB here).
    const long most = long((6 * mapped_stretch + (c.read ? c.line : 0)) / 1024);
    std::vector<char> block(block_size);
    std::string carry;
    for (const char *cache : {"not in the page cache", "in the page cache"}) {
      bool drop = std::strcmp(cache, "not in the page cache") == 0;
      line_kinds n = {0, 0, 0};
      kind_parts parts;
      long counting = resident_rise_kb(path, [&](int f) {
        if (drop)
          posix_fadvise(f, 0, 0, POSIX_FADV_DONTNEED);
        EXPECT_EQ(count_kinds_of(f, block.data(), &n, &parts), PASS_DONE);
      });
      size_t lines = 0;
      long walking = resident_rise_kb(path, [&](int f) {
        if (drop)
          posix_fadvise(f, 0, 0, POSIX_FADV_DONTNEED);
        each_line_of(
            f, block.data(), &carry, read_past_kind,
            [&](const char *p, const char *e, const char *, long long) {
              lines++;
              for (volatile const char *b = p; c.read && b < e; b += 4096)
                (void)*b;
              return true;
            });
      });
      if (counting < 0 || walking < 0) {
        std::remove(path.c_str());
        GTEST_SKIP() << "the kernel keeps no peak resident size to set back";
      }
      EXPECT_EQ(lines, size / c.line) << c.name << ", " << cache;
      EXPECT_LT(counting, most)
          << "kB more resident, counting; " << c.name << ", " << cache;
      EXPECT_LT(walking, most)
          << "kB more resident, walking; " << c.name << ", " << cache;
    }
    std::remove(path.c_str());
  }
}

// The counting pass, on both paths, counts the kinds of the lines the
// filling pass gets.
TEST(FileLines, CountedKindsAreThoseOfTheLines) {
  std::vector<text_case> cases = text_cases();
  // Every kind of start, at every place in the vectors the mapped path
  // counts with, and across the stretches it counts at a time.
  const char *pieces[] = {"v",   "vn",  "vt",   "v 1", "vn 1", "vt 1", "f 1",
                          "t 1", "q 1", "",     "x",   "#v",   " v",   "fv",
                          "vv",  "\r",  "vn\r", "v\r", "n",    "qq"};
  std::string mixed;
  std::vector<std::string> mixed_lines;
  for (int i = 0; i < 3000; i++) {
    std::string line = pieces[(i * 7 + i / 20) % 20];
    line += std::string(size_t(i % 37), i % 3 == 0 ? 'n' : ' ');
    mixed_lines.push_back(line);
    mixed += line + "\n";
  }
  cases.push_back({"mixed starts", mixed, mixed_lines});
  std::string stretch_line(1000, 'n');
  std::string stretches;
  std::vector<std::string> stretch_lines;
  for (size_t i = 0; stretches.size() < 3 * mapped_stretch; i++) {
    std::string line = (i % 2 ? "vn " : "f ") + stretch_line.substr(i % 300);
    stretch_lines.push_back(line);
    stretches += line + "\n";
  }
  cases.push_back({"stretches", stretches, stretch_lines});
  for (const text_case &c : cases) {
    line_kinds want = kinds_of_lines(c.lines);
    line_kinds from_file = {}, from_pipe = {};
    through_file(c.text, [&](int fd) { from_file = kinds_of_fd(fd); });
    through_pipe(c.text, [&](int fd) { from_pipe = kinds_of_fd(fd); });
    EXPECT_TRUE(from_file == want) << c.name << " (file)";
    EXPECT_TRUE(from_pipe == want) << c.name << " (pipe)";
  }
}

// The vector count of any stretch of a text, wherever it begins and ends,
// is the count of its starts one at a time.
TEST(FileLines, CountsOfAnyRangeAddUp) {
  std::string text = "v\nvn 1\n\nf 1 2\nvt\nt\nq 3\nv 2\n\nvn";
  for (int i = 0; i < 6; i++)
    text += text;
  const char *begin = text.data(), *end = begin + text.size();
  for (size_t from = 0; from < 90; from += 7) {
    for (size_t to = from; to <= text.size(); to += 13) {
      line_kinds want = {0, 0, 0};
      for (const char *s = begin + from; s < begin + to; s++) {
        if (s == begin || s[-1] == '\n') {
          char first = *s == '\n' ? '\0' : *s;
          char second =
              first == '\0' || s + 1 == end || s[1] == '\n' ? '\0' : s[1];
          count_line_kind(first, second, &want);
        }
      }
      line_kinds got = {0, 0, 0};
      count_line_kinds(begin, begin + from, begin + to, end, &got);
      ASSERT_TRUE(got == want) << from << " to " << to;
    }
  }
}

// Every two bytes that can start a line are counted as kind_of_line tells,
// by count_line_kinds's vector steps where the processor has AVX2: each
// pair starts a line in the middle of a text long enough for them, between
// comments. A newline among the two bytes ends the line there.
TEST(FileLines, EveryTwoByteStartIsCountedAsItsKind) {
  const std::string comment = "#" + std::string(40, 'x') + "\n";
  for (int a = 0; a < 256; a++) {
    for (int b = 0; b < 256; b++) {
      const std::string text =
          comment + char(a) + char(b) + " 1 2 3\n" + comment;
      line_kinds want = {0, 0, 0};
      for (size_t start = 0; start < text.size();) {
        size_t nl = std::min(text.find('\n', start), text.size());
        line_kind kind = kind_of_line(nl > start ? text[start] : '\0',
                                      nl > start + 1 ? text[start + 1] : '\0');
        want.vert += kind == LINE_VERTEX;
        want.nvert += kind == LINE_NORMAL;
        want.faces += kind == LINE_FACE;
        start = nl + 1;
      }
      const char *begin = text.data(), *end = begin + text.size();
      line_kinds got = {0, 0, 0};
      count_line_kinds(begin, begin, end, end, &got);
      ASSERT_TRUE(got == want) << "first byte " << a << ", second " << b;
    }
  }
}

TEST(FileLines, EmptyFileHasNoLines) {
  pass_end how = PASS_FAILED;
  EXPECT_TRUE(lines_of_file("", &how).empty());
  EXPECT_EQ(how, PASS_DONE);
  EXPECT_TRUE(lines_of_pipe("", &how).empty());
  EXPECT_EQ(how, PASS_DONE);
}

TEST(FileLines, HandlerStopsThePass) {
  std::string path = temp_path("stop");
  FILE *f = std::fopen(path.c_str(), "wb");
  std::fputs("a\nb\nc\n", f);
  std::fclose(f);
  int fd = open(path.c_str(), O_RDONLY);
  std::vector<char> block(block_size);
  std::string carry;
  int calls = 0;
  pass_end how =
      each_line_of(fd, block.data(), &carry, read_past_kind,
                   [&](const char *, const char *, const char *, long long n) {
                     calls++;
                     return n < 2;
                   });
  close(fd);
  std::remove(path.c_str());
  EXPECT_EQ(how, PASS_STOPPED);
  EXPECT_EQ(calls, 2);
}

// The file is cut to nothing while its first line is being handled: the
// next look at its text raises SIGBUS, which ends the pass as shrunk; the
// process goes on with the SIGBUS handling it had before.
TEST(FileLines, FileThatShrinksUnderItsMappingEndsThePass) {
  if (!MESHLARK_FAST_PATHS) {
    GTEST_SKIP() << "with the fast paths off no file is mapped";
  }
  std::string path = temp_path("shrink");
  std::string text;
  for (int i = 0; i < 200000; i++)
    text += "v 1.5 2.5 3.5\n";
  FILE *f = std::fopen(path.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);

  struct sigaction before = {};
  sigaction(SIGBUS, nullptr, &before);
  int fd = open(path.c_str(), O_RDONLY);
  std::vector<char> block(block_size);
  std::string carry;
  long long lines = 0;
  pass_end how =
      each_line_of(fd, block.data(), &carry, read_past_kind,
                   [&](const char *, const char *, const char *, long long n) {
                     if (n == 1) {
                       EXPECT_EQ(truncate(path.c_str(), 0), 0);
                     }
                     lines = n;
                     return true;
                   });
  close(fd);
  std::remove(path.c_str());
  EXPECT_EQ(how, PASS_SHRUNK);
  EXPECT_LT(lines, 200000);
  struct sigaction after = {};
  sigaction(SIGBUS, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// A thread of the pass that looks past the end of a file cut short under
// the mapping returns from its guard; the pass itself goes on.
TEST(FileLines, GuardedThreadReturnsWhenTheFileShrinks) {
  if (!MESHLARK_FAST_PATHS) {
    GTEST_SKIP() << "with the fast paths off no file is mapped";
  }
  std::string path = temp_path("shrink-thread");
  FILE *f = std::fopen(path.c_str(), "wb");
  const std::string text(1 << 20, 'x');
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  struct job {
    const char *path;
    bool guarded_whole;
    bool mapped;
  } state = {path.c_str(), true, false};
  int fd = open(path.c_str(), O_RDONLY);
  pass_end how = run_over_file(
      fd,
      [](file_text *t, void *s) {
        auto *j = static_cast<job *>(s);
        j->mapped = t->text != nullptr;
        if (!j->mapped) {
          return PASS_DONE;
        }
        EXPECT_EQ(truncate(j->path, 0), 0);
        std::thread reader([&] {
          struct look {
            const char *at;
            size_t size;
          } l = {t->text, t->size};
          j->guarded_whole = run_guarded(
              [](void *p) {
                auto *lp = static_cast<look *>(p);
                volatile char sum = 0;
                for (size_t i = 0; i < lp->size; i += 4096) {
                  sum = char(sum + lp->at[i]);
                }
              },
              &l);
        });
        reader.join();
        return PASS_DONE;
      },
      &state);
  close(fd);
  std::remove(path.c_str());
  ASSERT_TRUE(state.mapped);
  EXPECT_EQ(how, PASS_DONE);
  EXPECT_FALSE(state.guarded_whole);
}

}  // namespace
