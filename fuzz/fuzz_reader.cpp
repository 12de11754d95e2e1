// libFuzzer target for the model reader: each input is written to a
// temporary file and read through the reader's own entry point, twice, and
// once more through a pipe, which the reader copies into memory; the model
// is walked as the renderer walks it, all readings must agree, messages
// included, the reference (every fast path off, every file read in blocks)
// must read exactly the same, and everything is freed before the next
// input. readobj itself reads the file too, and a reading of the file
// changed between the passes must fail with its message.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/model_check.h"
#include "fuzz/reference_check.h"
#include "model/reader_tools.h"

namespace {

std::string temp_path;

void remove_temp() { unlink(temp_path.c_str()); }

// One file for the whole run, rewritten for every input.
const char *input_file(const uint8_t *data, size_t size) {
  if (temp_path.empty()) {
    const char *dir = getenv("TMPDIR");
    std::string pattern =
        std::string(dir != nullptr ? dir : "/tmp") + "/meshlark-fuzz-XXXXXX";
    int fd = mkstemp(&pattern[0]);
    if (fd < 0) {
      perror("meshlark fuzz: mkstemp");
      abort();
    }
    close(fd);
    temp_path = pattern;
    atexit(remove_temp);
  }
  int fd = open(temp_path.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) {
    perror("meshlark fuzz: open");
    abort();
  }
  for (size_t done = 0; done < size;) {
    ssize_t wrote = write(fd, data + done, size - done);
    if (wrote <= 0) {
      perror("meshlark fuzz: write");
      abort();
    }
    done += static_cast<size_t>(wrote);
  }
  close(fd);
  return temp_path.c_str();
}

[[noreturn]] void fault(const char *what, const std::string &detail) {
  fprintf(stderr, "meshlark fuzz: %s%s%s\n", what, detail.empty() ? "" : ": ",
          detail.c_str());
  abort();
}

// What one reading gave: the model's digest and its messages, with the
// name they give the file taken out.
struct reading {
  uint64_t digest;
  int num_faces;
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
  const double empty[6] = {-100000.0, 100000.0,  -100000.0,
                           100000.0,  -100000.0, 100000.0};
  std::memcpy(box, empty, sizeof empty);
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

// Reads the file once and checks the result.
reading read_and_check(const char *path) {
  double box[6];
  model_records model;
  std::string told;
  read_status status = read_told(path, &model, box, &told);
  reading r = {0, model.num_faces, without(told, path)};
  if (compressed && status == READ_DAMAGED)
    return r;  // refused alike by every reading, with the same message
  // A file or pipe that nobody changes always opens, reads the same in
  // both passes and, at the fuzzer's input sizes, fits in memory.
  if (status != READ_OK)
    fault("the reading failed", "status " + std::to_string(status));
  std::string what;
  if (!check_model(&model, &what))
    fault("unsound model", what);
  if (!check_box(box, model.num_vert, &what))
    fault("unsound box", what);
  r.digest = model_digest(&model);
  return r;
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

void grow_file(const char *fname) {
  int fd = open(fname, O_WRONLY | O_APPEND);
  if (fd < 0 || write(fd, "\nv 0 0 0\n", 9) != 9) {
    perror("meshlark fuzz: grow");
    abort();
  }
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *path = input_file(data, size);
  compressed = size >= 2 && data[0] == 0x1F && data[1] == 0x8B;
  reading first = read_and_check(path);
  free_models();
  // Nothing of one reading may leak into the next: the strip state of the
  // normal generation and the warning count start afresh.
  reading second = read_and_check(path);
  free_models();
  if (first.digest != second.digest || first.messages != second.messages)
    fault("two readings of one file differ", "");
  reading piped = read_through_pipe(data, size);
  free_models();
  if (piped.digest != first.digest)
    fault("the pipe and the file give other models", "");
  if (piped.messages != first.messages)
    fault("the pipe and the file give other messages",
          piped.messages + "---\n" + first.messages);

  std::string what;
  if (!same_as_reference(path, &what))
    fault("the fast paths and the reference differ", what);

  if (compressed)
    return 0;  // readobj would end the process on damage; nothing to grow
  // The program's own entry, which ends the process on a failure only.
  {
    static FILE *quiet = fopen("/dev/null", "w");
    FILE *err = stderr;
    stderr = quiet;
    char program[] = "meshlark";
    char *argv[] = {program, const_cast<char *>(path), nullptr};
    double box[6] = {-100000.0, 100000.0,  -100000.0,
                     100000.0,  -100000.0, 100000.0};
    int num_faces = -1, normals = -1;
    readobj(2, argv, &num_faces, &normals, &box[0], &box[1], &box[2], &box[3],
            &box[4], &box[5]);
    stderr = err;
    free_models();
    if (num_faces != first.num_faces)
      fault("readobj and read_records differ", "");
  }

  // A file that grows between the passes fails, with its one message.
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
