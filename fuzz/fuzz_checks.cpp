// SPDX-License-Identifier: MIT
// The fuzz targets' checks. Each input is put in a file in memory, read
// through the reader's own entry points and the model walked as the
// renderer walks it; everything is freed before the next input, so that
// nothing of one reading leaks into the next. The fast check reads the
// input once and compares it with the reference (every fast path off,
// every file read in blocks); the others take the pipe, gzip text made
// from the input, the file changed between the passes and readobj, each at
// a cost of its own.
#include "fuzz/fuzz_checks.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/model_check.h"
#include "fuzz/reference_check.h"
#include "model/bytes_in/file_reading.h"
#include "model/formats.h"
#include "model/obj_reader/reader_tools.h"
#include "normals/work_in_parts.h"

namespace {

[[noreturn]] void fault(const char *what, const std::string &detail) {
  fprintf(stderr, "meshlark fuzz: %s%s%s\n", what, detail.empty() ? "" : ": ",
          detail.c_str());
  abort();
}

// One file in memory for the whole run, rewritten for every input; the
// reader opens it by name as it opens any regular file.
const char *input_file(const uint8_t *data, size_t size) {
  static int fd = -1;
  static std::string path;
  if (fd < 0) {
    fd = memfd_create("meshlark-fuzz", MFD_CLOEXEC);
    if (fd < 0) {
      perror("meshlark fuzz: memfd_create");
      abort();
    }
    path = "/proc/self/fd/" + std::to_string(fd);
  }
  if (ftruncate(fd, 0) != 0) {
    perror("meshlark fuzz: ftruncate");
    abort();
  }
  for (size_t done = 0; done < size;) {
    ssize_t wrote = pwrite(fd, data + done, size - done, off_t(done));
    if (wrote <= 0) {
      perror("meshlark fuzz: write");
      abort();
    }
    done += static_cast<size_t>(wrote);
  }
  return path.c_str();
}

// What one reading gave: the model's digest and its messages, with the
// name they give the file taken out.
struct reading {
  read_status status;
  uint64_t digest;
  int num_faces;
  int normals;
  std::string messages;
};

// The messages with "meshlark: NAME" at the start of each line made
// "meshlark: ": the name of the file, not of what the file holds.
std::string without(const std::string &text, const std::string &name) {
  std::string prefix = "meshlark: " + name, out;
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    nl = nl == std::string::npos ? text.size() : nl + 1;
    std::string line = text.substr(at, nl - at);
    if (line.compare(0, prefix.size(), prefix) == 0)
      line = "meshlark: " + line.substr(prefix.size());
    out += line;
    at = nl;
  }
  return out;
}

// Reads the file once from the empty box, its messages gathered in *told.
read_status read_told(const char *path, model_records *model, double box[6],
                      std::string *told) {
  char *text = nullptr;
  size_t length = 0;
  FILE *messages = open_memstream(&text, &length);
  init_bounding_box(&box[0], &box[1], &box[2], &box[3], &box[4], &box[5]);
  read_status status = read_records(path, model, &box[0], &box[1], &box[2],
                                    &box[3], &box[4], &box[5], messages);
  fclose(messages);
  told->assign(text, length);
  free(text);
  return status;
}

// Whether the input is gzip text: read once, decompressed, it may be damaged
// or cut, and it is not read again to see it change.
bool compressed = false;

void look_at(const uint8_t *data, size_t size) {
  compressed = size >= 2 && gzip_magic(data);
}

// A file or pipe that nobody changes always opens, reads the same in both
// passes and, at the fuzzer's input sizes, fits in memory; the model it
// gives is sound. Damaged compressed text, and a PLY header that cannot be
// read, are refused alike by every reading, with the same message.
bool sound_reading(read_status status, const model_records *model,
                   const double box[6], std::string *what) {
  if ((compressed && status == READ_DAMAGED) || status == READ_MALFORMED) {
    return true;
  }
  if (status != READ_OK) {
    *what = "the reading failed: status " + std::to_string(status);
    return false;
  }
  std::string fault_found;
  if (!check_model(model, &fault_found)) {
    *what = "unsound model: " + fault_found;
    return false;
  }
  if (!check_box(box, model->num_vert, &fault_found)) {
    *what = "unsound box: " + fault_found;
    return false;
  }
  return true;
}

// Reads the file once, checks the result and frees it.
reading read_and_check(const char *path) {
  double box[6];
  model_records model;
  std::string told, what;
  read_status status = read_told(path, &model, box, &told);
  if (!sound_reading(status, &model, box, &what))
    fault(what.c_str(), "");
  reading r = {status, status == READ_OK ? model_digest(&model) : 0,
               model.num_faces, model.normals, without(told, path)};
  free_models();
  return r;
}

// One gzip member holding [p, p + n) at the given level, appended to *out;
// with header, a name, a comment, an extra field and a header check as
// well.
void add_member(const uint8_t *p, size_t n, int level, bool header,
                std::vector<uint8_t> *out) {
  z_stream z = {};
  if (deflateInit2(&z, level, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK)
    fault("deflateInit2 failed", "");
  unsigned char extra[] = {'M', 'L', 2, 0, 'o', 'k'};
  char name[] = "model.obj", comment[] = "made by the fuzz target";
  gz_header h = {};
  if (header) {
    h.extra = extra;
    h.extra_len = sizeof extra;
    h.name = reinterpret_cast<Bytef *>(name);
    h.comment = reinterpret_cast<Bytef *>(comment);
    h.hcrc = 1;
    deflateSetHeader(&z, &h);
  }
  const size_t start = out->size();
  out->resize(start + deflateBound(&z, uLong(n)) + 64);
  z.next_in = const_cast<Bytef *>(p);
  z.avail_in = uInt(n);
  z.next_out = out->data() + start;
  z.avail_out = uInt(out->size() - start);
  if (deflate(&z, Z_FINISH) != Z_STREAM_END)
    fault("deflate did not finish", "");
  out->resize(out->size() - z.avail_out);
  deflateEnd(&z);
}

// The input on a pipe whose writing end is closed, for the reader to open
// by name as a program given /dev/stdin does.
reading read_through_pipe(const uint8_t *data, size_t size) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    perror("meshlark fuzz: pipe");
    abort();
  }
  // Room for the whole input, so that it is written before it is read.
  fcntl(ends[1], F_SETPIPE_SZ, int(size + 4096));
  for (size_t done = 0; done < size;) {
    ssize_t wrote = write(ends[1], data + done, size - done);
    if (wrote <= 0) {
      perror("meshlark fuzz: write to the pipe");
      abort();
    }
    done += static_cast<size_t>(wrote);
  }
  close(ends[1]);
  std::string path = "/dev/fd/" + std::to_string(ends[0]);
  reading r = read_and_check(path.c_str());
  close(ends[0]);
  return r;
}

// Two readings of the same text in two ways (which names) must give the
// same model and the same messages.
void same_readings(const char *which, const reading &a, const reading &b) {
  if (a.digest != b.digest)
    fault((std::string(which) + " give other models").c_str(), "");
  if (a.messages != b.messages)
    fault((std::string(which) + " give other messages").c_str(),
          a.messages + "---\n" + b.messages);
}

void grow_file(const char *fname) {
  int fd = open(fname, O_WRONLY | O_APPEND);
  if (fd < 0 || write(fd, "\nv 0 0 0\n", 9) != 9) {
    perror("meshlark fuzz: grow");
    abort();
  }
  close(fd);
}

}  // namespace

int check_read_once(const uint8_t *data, size_t size) {
  look_at(data, size);
  const char *path = input_file(data, size);
  // Jobs cut into parts of a few bytes, as large files are cut, one input
  // in five cut by the rule itself: the input's size chooses.
  set_least_part_for_tests(size % 5 == 0 ? 0 : (long long)(1 + size % 61));
  std::string what;
  const bool same = same_as_reference(path, &what, sound_reading);
  set_least_part_for_tests(0);
  if (!same)
    fault("the fast paths and the reference differ", what);
  return 0;
}

int check_piped(const uint8_t *data, size_t size) {
  look_at(data, size);
  // The file first: a reading that left state behind makes the pipe's
  // reading differ as well.
  reading file = read_and_check(input_file(data, size));
  same_readings("the pipe and the file", read_through_pipe(data, size), file);
  return 0;
}

int check_gzipped(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  const unsigned choice = data[0];
  const uint8_t *text = data + 1;
  const size_t length = size - 1;
  // Text that is itself gzip would be decompressed once as a plain file and
  // not twice inside a gzip file.
  look_at(text, length);
  if (compressed)
    return 0;
  const int members = 1 + int(choice & 3);
  const int levels[] = {0, 1, 6, 9};
  const int level = levels[(choice >> 2) & 3];
  const bool through_pipe = (choice & 0x10) != 0;
  const bool header = (choice & 0x20) != 0;
  std::vector<uint8_t> gz;
  if ((choice & 0x40) != 0)
    add_member(text, 0, level, header, &gz);
  for (int m = 0; m < members; ++m) {
    const size_t from = length * size_t(m) / size_t(members);
    const size_t to = length * size_t(m + 1) / size_t(members);
    add_member(text + from, to - from, level, header && m == 0, &gz);
  }
  reading plain = read_and_check(input_file(text, length));
  // The gzip text holds the magic, so sound_reading takes a damaged
  // reading too.
  compressed = true;
  reading unpacked = through_pipe
                         ? read_through_pipe(gz.data(), gz.size())
                         : read_and_check(input_file(gz.data(), gz.size()));
  // A text the readers refuse as malformed is refused alike; valid gzip
  // members are never damaged.
  if (unpacked.status != plain.status)
    fault("the gzip text and the plain text read otherwise",
          unpacked.messages + "---\n" + plain.messages);
  same_readings("the gzip text and the plain text", unpacked, plain);
  return 0;
}

int check_changed(const uint8_t *data, size_t size) {
  look_at(data, size);
  if (compressed)
    return 0;  // read once, decompressed: nothing grows under it
  // Binary STL and PLY files are read in one pass.
  const model_format format = format_of(
      data, size < copied_format_head ? size : copied_format_head, size);
  if (format == FORMAT_STL_BINARY || format == FORMAT_PLY)
    return 0;
  const char *path = input_file(data, size);
  set_between_passes(grow_file);
  double box[6];
  model_records model;
  std::string told;
  read_status status = read_told(path, &model, box, &told);
  set_between_passes(nullptr);
  free_models();
  if (status != READ_CHANGED ||
      told.find("the file changed") == std::string::npos)
    fault("a grown file was read", told);
  return 0;
}

int check_readobj(const uint8_t *data, size_t size) {
  look_at(data, size);
  const char *path = input_file(data, size);
  reading first = read_and_check(path);
  if (first.status != READ_OK)
    return 0;  // damaged compressed text, on which readobj ends the process
  // The program's entry, with its messages gathered from stderr.
  char *text = nullptr;
  size_t length = 0;
  FILE *messages = open_memstream(&text, &length);
  FILE *err = stderr;
  stderr = messages;
  char program[] = "meshlark";
  char *argv[] = {program, const_cast<char *>(path), nullptr};
  double box[6];
  init_bounding_box(&box[0], &box[1], &box[2], &box[3], &box[4], &box[5]);
  int num_faces = -1, normals = -1;
  readobj(2, argv, &num_faces, &normals, &box[0], &box[1], &box[2], &box[3],
          &box[4], &box[5]);
  stderr = err;
  fclose(messages);
  std::string told = without(std::string(text, length), path);
  free(text);
  free_models();
  if (num_faces != first.num_faces || normals != first.normals)
    fault("readobj and read_records give other counts", "");
  if (told != first.messages)
    fault("readobj and read_records give other messages",
          told + "---\n" + first.messages);
  return 0;
}

namespace {

// The starts of the formats check_formats puts before its input.
std::string formatted(uint8_t kind, const uint8_t *rest, size_t size) {
  const std::string body(reinterpret_cast<const char *>(rest), size);
  const std::string binary_ply =
      " 1.0\nelement vertex 4\nproperty float x\nproperty float y\n"
      "property float z\nproperty uchar red\nproperty uchar green\n"
      "property uchar blue\nelement face 3\n"
      "property list uchar int vertex_indices\nend_header\n";
  switch (kind) {
  case 0: return "ply\nformat ascii 1.0\nelement vertex " + body;
  case 1: return "ply\nformat binary_little_endian" + binary_ply + body;
  case 2: return "ply\nformat binary_big_endian" + binary_ply + body;
  case 3: return "solid fuzz\nfacet normal " + body;
  default: {
    std::string header(80, ' ');
    const uint32_t count = uint32_t((size + 49) / 50);
    for (int i = 0; i < 4; i++)
      header += char((count >> (8 * i)) & 0xff);
    return header + body;
  }
  }
}

}  // namespace

int check_formats(const uint8_t *data, size_t size) {
  if (size > 0 && data[0] < 5) {
    const std::string input = formatted(data[0], data + 1, size - 1);
    const auto *bytes = reinterpret_cast<const uint8_t *>(input.data());
    check_read_once(bytes, input.size());
    check_piped(bytes, input.size());
  } else {
    check_read_once(data, size);
    check_piped(data, size);
  }
  return 0;
}
