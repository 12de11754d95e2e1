// SPDX-License-Identifier: MIT
// The copy in memory that a pipe and a compressed file are read through:
// gzip text reads as the text itself, from a file or a pipe; damaged or
// cut gzip data is refused with one message; and the copy is held to its
// bound, however much an endless pipe or a decompression bomb brings.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/bytes_in/file_reading.h"
#include "model/obj_reader/reader_tools.h"
#include "model_file.h"

namespace {

class Copy : public testing::Test {
protected:
  void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }
  void TearDown() override {
    set_copy_bound(0);
    set_text_limit(0);
    free_models();
  }
};

// text, times over, as one gzip member (level 0: stored blocks).
std::string gzip_repeated(const std::string &text, int times, int level = 6) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY),
            Z_OK);
  std::string out;
  unsigned char buffer[1 << 16];
  for (int i = 0; i < times; ++i) {
    z.next_in =
        reinterpret_cast<unsigned char *>(const_cast<char *>(text.data()));
    z.avail_in = unsigned(text.size());
    int flush = i + 1 == times ? Z_FINISH : Z_NO_FLUSH;
    int got;
    do {
      z.next_out = buffer;
      z.avail_out = sizeof buffer;
      got = deflate(&z, flush);
      out.append(reinterpret_cast<char *>(buffer), sizeof buffer - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && got != Z_STREAM_END));
  }
  if (times == 0) {
    z.avail_in = 0;
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    deflate(&z, Z_FINISH);
    out.append(reinterpret_cast<char *>(buffer), sizeof buffer - z.avail_out);
  }
  deflateEnd(&z);
  return out;
}

std::string gzip(const std::string &text, int level = 6) {
  return gzip_repeated(text, text.empty() ? 0 : 1, level);
}

// Reads bytes through a pipe, by the pipe's /dev/fd name, as a program given
// /dev/stdin does. A writer of its own writes them, again and again while
// the reader reads when endless. *path gets the name read.
loaded load_piped(const std::string &bytes, std::string *path,
                  bool endless = false) {
  loaded l;
  through_pipe(
      bytes,
      [&](int fd) {
        *path = "/dev/fd/" + std::to_string(fd);
        l = load_path(*path);
      },
      endless);
  return l;
}

// Everything a reading gave, as text to compare: the status, the flag, the
// box, every vertex and normal, every face with its entries as array
// positions, and the messages with the file's name as FILE.
std::string described(const loaded &l, const std::string &path) {
  std::ostringstream out;
  out.precision(17);
  out << "status " << l.status << " normals " << l.m.normals << "\nbox "
      << l.xmax << ' ' << l.xmin << ' ' << l.ymax << ' ' << l.ymin << ' '
      << l.zmax << ' ' << l.zmin << '\n';
  if (l.status == READ_OK) {
    int num_normals = l.m.num_nvert > 0 ? l.m.num_nvert : l.m.num_vert;
    for (int i = 0; i < l.m.num_vert; ++i) {
      const vert_struct &v = l.m.vertices[i];
      out << "v " << v.x << ' ' << v.y << ' ' << v.z << '\n';
    }
    for (int i = 0; i < num_normals; ++i) {
      const vert_struct &v = l.m.nvertices[i];
      out << "n " << v.x << ' ' << v.y << ' ' << v.z << '\n';
    }
    for (int i = 0; i < l.m.num_faces; ++i) {
      const face_struct &f = l.m.faces[i];
      out << "f " << f.tri_strip << '/' << f.num;
      for (int c = 0; c < f.num; ++c) {
        const vert_struct *p = f.index[c];
        if (p >= l.m.vertices && p < l.m.vertices + l.m.num_vert)
          out << " V" << p - l.m.vertices;
        else
          out << " N" << p - l.m.nvertices;
      }
      out << '\n';
    }
  }
  std::string messages = l.messages;
  for (size_t at; (at = messages.find(path)) != std::string::npos;)
    messages.replace(at, path.size(), "FILE");
  return out.str() + messages;
}

std::string read_sample(const char *name) {
  std::ifstream in(std::string(MESHLARK_MODELS_DIR) + "/" + name,
                   std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_FALSE(s.str().empty()) << name;
  return s.str();
}

const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

// Through the copy, plain or compressed, a text reads as the file of that
// text reads: the same records and the same messages.
TEST_F(Copy, PipedOrCompressedTextReadsAsTheFile) {
  // A text with what the copy drops or keeps in part: a byte-order mark,
  // CR LF line ends, comments, "vt" lines, indented and long lines, a bad
  // face and a last line without its newline.
  const std::string odd =
      "\xEF\xBB\xBFv 0 0 0\r\nv 1 0 0\r\n# a comment\r\n"
      "vt 0.5 0.5\n  f 1 2 3\nv 0 1 0\nvn 0 0 1\n#" +
      std::string(70000, 'x') + "\nf 1//1 2//1 3//1\n" +
      "f 1 2 9\nt 1 2 3\nq 2\nv";
  const std::string raw_end =
      "#" + std::string(copied_format_head - 3, 'x') + "\n";
  struct text_case {
    const char *name;
    std::string text;
  };
  const std::vector<text_case> texts = {
      {"torus", read_sample("torus.obj")},
      {"odd lines", odd},
      {"triangle", triangle},
      {"a lone v", "v"},
      {"empty", ""},
      // A "v" the last of the first bytes kept as they stand, its kind told
      // by the byte after them.
      {"vt after the kept bytes", raw_end + "vt 0 0\n" + triangle},
      {"v after the kept bytes", raw_end + triangle},
      // Told as 16- or 32-bit text from the text's own first bytes, also
      // where the copy sifts what follows a short first line.
      {"UTF-16 with mark", std::string("\xff\xfev\0 \0"
                                       "1\0\n\0",
                                       10)},
      {"UTF-32LE, an empty first line", std::string("\n\0\0\0#\0\0\0", 8)},
  };
  for (const text_case &t : texts) {
    SCOPED_TRACE(t.name);
    temp_file plain(t.text);
    const std::string want = described(load_path(plain.path), plain.path);
    size_t half = t.text.size() / 2;
    struct form {
      const char *name;
      std::string bytes;
    };
    for (const form &f : {form{"plain", t.text}, form{"gzip", gzip(t.text)},
                          form{"stored", gzip(t.text, 0)},
                          form{"two members", gzip(t.text.substr(0, half)) +
                                                  gzip(t.text.substr(half))}}) {
      SCOPED_TRACE(f.name);
      temp_file file(f.bytes);
      EXPECT_EQ(described(load_path(file.path), file.path), want);
      free_models();
      std::string name;
      loaded piped = load_piped(f.bytes, &name);
      EXPECT_EQ(described(piped, name), want);
      free_models();
    }
  }
}

// Without a line filter the copy holds every byte of the text, of any
// format: a reader of another format reads a pipe or gzip through it.
TEST_F(Copy, WithoutAFilterTheCopyHoldsTheWholeText) {
  const std::string binary("\xEF\xBB\xBF# kept\nvt 1\0\x1F\x8B\xFF\n  f", 23);
  for (const std::string &text :
       {binary, std::string(200000, '#'), std::string("v"), std::string()}) {
    for (const std::string &bytes : {text, gzip(text)}) {
      text_head head = {{}, 9};
      const char *why = nullptr;
      copy_failure failure = COPY_DAMAGED;
      int copy = -1;
      through_pipe(bytes, [&](int fd) {
        copy = copy_to_memory(fd, nullptr, nullptr, &head, &why, &failure);
      });
      ASSERT_GE(copy, 0) << why;
      std::string got;
      char block[4096];
      for (ssize_t n; (n = read(copy, block, sizeof block)) > 0;) {
        got.append(block, size_t(n));
      }
      close(copy);
      EXPECT_EQ(got, text);
      EXPECT_EQ(std::string(reinterpret_cast<char *>(head.bytes), head.size),
                text.substr(0, 4));
    }
  }
}

TEST_F(Copy, DamagedOrCutCompressedDataIsRefused) {
  std::string text;
  for (int i = 0; i < 2000; ++i)
    text += "v " + std::to_string(i) + " 1 2\nf 1 2 3\n";
  const std::string gz = gzip(text);
  const size_t n = gz.size();
  auto flipped = [&](size_t at) {
    std::string bytes = gz;
    bytes[at] = char(bytes[at] ^ 0x55);
    return bytes;
  };
  const std::string cut = "the compressed data is cut short; not read";
  const std::string damaged = "the compressed data is damaged (";
  struct damage_case {
    const char *name;
    std::string bytes;
    std::string message;  // what follows "meshlark: FILE: "
  };
  const std::vector<damage_case> cases = {
      {"magic only", gz.substr(0, 2), cut},
      {"header only", gz.substr(0, 10), cut},
      {"half", gz.substr(0, n / 2), cut},
      {"no trailer", gz.substr(0, n - 8), cut},
      {"one byte short", gz.substr(0, n - 1), cut},
      {"second member cut", gz + gz.substr(0, n / 2), cut},
      {"data check", flipped(n - 8),
       damaged + "incorrect data check); not read"},
      {"length check", flipped(n - 1),
       damaged + "incorrect length check); not read"},
      {"method", flipped(2), damaged + "unknown compression method); not read"},
      {"text after the stream", gz + triangle,
       damaged + "incorrect header check); not read"},
      {"a member after zero padding", gz + std::string(512, '\0') + gz,
       damaged + "data after the zero padding); not read"},
  };
  for (const damage_case &c : cases) {
    SCOPED_TRACE(c.name);
    temp_file file(c.bytes);
    loaded l = load_path(file.path);
    EXPECT_EQ(l.status, READ_DAMAGED);
    EXPECT_EQ(l.messages, "meshlark: " + file.path + ": " + c.message + "\n");
    free_models();
    std::string name;
    loaded piped = load_piped(c.bytes, &name);
    EXPECT_EQ(piped.status, READ_DAMAGED);
    EXPECT_EQ(piped.messages, "meshlark: " + name + ": " + c.message + "\n");
    free_models();
  }
}

TEST_F(Copy, TheCopyIsHeldToItsBound) {
  const size_t bound = size_t(1) << 20;
  set_copy_bound(bound);
  std::string lines;
  while (lines.size() < bound)
    lines += "v 1 2 3\n";
  // An endless pipe, and a decompression bomb: 256 times the bound from a
  // file of less than half of it.
  std::string name;
  loaded endless = load_piped(lines, &name, true);
  EXPECT_EQ(endless.status, READ_NO_MEMORY);
  EXPECT_EQ(endless.messages, "meshlark: " + name + ": out of memory\n");
  free_models();
  const std::string bombed = gzip_repeated(lines, 256, 9);
  EXPECT_LT(bombed.size(), bound / 2);
  temp_file bomb(bombed);
  loaded l = load_path(bomb.path);
  EXPECT_EQ(l.status, READ_NO_MEMORY);
  EXPECT_EQ(l.messages, "meshlark: " + bomb.path + ": out of memory\n");
  free_models();
  // Just within the bound, the same lines read.
  const std::string within = lines.substr(0, bound - 8 * 1024) + triangle;
  EXPECT_EQ(load_piped(within, &name).status, READ_OK);
  free_models();
  temp_file small(gzip(within));
  EXPECT_EQ(load_path(small.path).status, READ_OK);
}

// Zero bytes after the last member, padding to a block's end, are read
// past as gzip and zcat read past them.
TEST_F(Copy, ZeroPaddingAfterTheLastMemberIsReadPast) {
  temp_file plain(triangle);
  const std::string want = described(load_path(plain.path), plain.path);
  free_models();
  for (size_t zeros : {size_t(1), size_t(512), size_t(200000)}) {
    SCOPED_TRACE(zeros);
    const std::string bytes =
        gzip(triangle.substr(0, 9)) + gzip(triangle.substr(9)) +
        std::string(zeros, '\0');
    temp_file file(bytes);
    EXPECT_EQ(described(load_path(file.path), file.path), want);
    free_models();
    std::string name;
    EXPECT_EQ(described(load_piped(bytes, &name), name), want);
    free_models();
  }
}

// The text limit counts the text as it comes, decompressed: a small file
// that holds a large text stops there, however little of it the copy keeps.
TEST_F(Copy, TheTextLimitCountsTheDecompressedText) {
  const unsigned long long limit = 1 << 20;
  set_text_limit(limit);
  std::string comments;
  while (comments.size() < limit / 4)
    comments += "# nothing that the copy keeps\n";
  const std::string bombed = triangle + comments + comments + comments +
                             comments + comments;
  temp_file bomb(gzip(bombed, 9));
  loaded l = load_path(bomb.path);
  EXPECT_EQ(l.status, READ_TOO_LARGE);
  EXPECT_EQ(l.messages, "meshlark: " + bomb.path +
                            ": more than 1 MB of text; too large to read\n");
  free_models();
  std::string name;
  EXPECT_EQ(load_piped(bombed, &name).status, READ_TOO_LARGE);
  free_models();
  temp_file within(gzip(triangle + comments));
  EXPECT_EQ(load_path(within.path).status, READ_OK);
  free_models();
  set_text_limit(0);
}

// The room a copy has: no more than the system's available memory, and
// within what an address-space or data limit leaves the process. Limits
// are set in a child of the test, which reports through its status.
TEST_F(Copy, TheRoomKeepsWithinTheLimitsAndTheAvailableMemory) {
  FILE *info = std::fopen("/proc/meminfo", "r");
  ASSERT_NE(info, nullptr);
  long long available = -1;
  char line[256];
  while (std::fgets(line, sizeof line, info) != nullptr)
    std::sscanf(line, "MemAvailable: %lld kB", &available);
  std::fclose(info);
  ASSERT_GT(available, 0);
  // What is available moves a little between two looks. In 64 bits: on a
  // 32-bit machine the memory of the whole system may not fit a size_t.
  EXPECT_LE(uint64_t(copy_room()), uint64_t(available) * 1024 * 11 / 10);

  if (sizeof(MESHLARK_TEST_EMULATOR) > 1)
    GTEST_SKIP() << "under an emulator the limits and the sizes are the "
                    "emulator's";
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
#if defined(__SANITIZE_ADDRESS__)
    if (resource == RLIMIT_AS)
      continue;  // the sanitizer's shadow memory needs the address space
#endif
    SCOPED_TRACE(resource == RLIMIT_AS ? "RLIMIT_AS" : "RLIMIT_DATA");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // 64 MB beyond what the process holds now: the room is at most that.
      size_t before = copy_room();
      struct rlimit unlimited;
      getrlimit(resource, &unlimited);
      FILE *status = std::fopen("/proc/self/status", "r");
      long long used = -1;
      while (status != nullptr && std::fgets(line, sizeof line, status)) {
        std::sscanf(
            line, resource == RLIMIT_AS ? "VmSize: %lld kB" : "VmData: %lld kB",
            &used);
      }
      struct rlimit limit = {rlim_t(used * 1024 + (64 << 20)),
                             unlimited.rlim_max};
      if (used < 0 || setrlimit(resource, &limit) != 0)
        _exit(2);
      size_t room = copy_room();
      _exit(room <= size_t(64 << 20) && room > size_t(32 << 20) &&
                    room <= before
                ? 0
                : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

void note_alarm(int) {}

// A named pipe that no writer opens is waited for a second and told so,
// also when a signal comes during the wait: poll's -1 is no writer.
TEST_F(Copy, ANamedPipeWithoutAWriterIsToldEvenWhenASignalComes) {
  const std::string path =
      testing::TempDir() + "/meshlark-no-writer-" + std::to_string(getpid());
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  struct sigaction on_alarm = {}, before = {};
  on_alarm.sa_handler = note_alarm;  // no SA_RESTART: poll is interrupted
  ASSERT_EQ(sigaction(SIGALRM, &on_alarm, &before), 0);
  itimerval soon = {{0, 0}, {0, 200000}};
  ASSERT_EQ(setitimer(ITIMER_REAL, &soon, nullptr), 0);
  loaded l = load_path(path);
  sigaction(SIGALRM, &before, nullptr);
  unlink(path.c_str());
  EXPECT_EQ(l.status, READ_UNREADABLE);
  EXPECT_STREQ(l.m.failure, "a pipe without a writer; nothing to read");
}

}  // namespace
