// libFuzzer target for the model reader: each input is written to a
// temporary file and read through the reader's own entry point, twice; the
// model is walked as the renderer walks it, both readings must agree, the
// reference (every fast path off) must read exactly the same, and
// everything is freed before the next input.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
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
    std::string pattern = std::string(dir != nullptr ? dir : "/tmp") + "/meshlark-fuzz-XXXXXX";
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
  fprintf(stderr, "meshlark fuzz: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
  abort();
}

// Reads the file once and checks the result; returns its digest.
uint64_t read_and_check(const char *path, FILE *messages) {
  double box[6] = {-100000.0, 100000.0, -100000.0, 100000.0, -100000.0, 100000.0};
  model_records model;
  read_status status = read_records(path, &model, &box[0], &box[1], &box[2],
                                    &box[3], &box[4], &box[5], messages);
  // A regular file that nobody changes always opens, reads the same in both
  // passes and, at the fuzzer's input sizes, fits in memory.
  if (status != READ_OK) fault("the reading failed", "status " + std::to_string(status));
  std::string what;
  if (!check_model(&model, &what)) fault("unsound model", what);
  if (!check_box(box, model.num_vert, &what)) fault("unsound box", what);
  return model_digest(&model);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Warnings are formatted and written, to nowhere.
  static FILE *messages = fopen("/dev/null", "w");
  const char *path = input_file(data, size);
  uint64_t first = read_and_check(path, messages);
  free_models();
  // Nothing of one reading may leak into the next: the strip state of the
  // normal generation and the warning count start afresh.
  uint64_t second = read_and_check(path, messages);
  free_models();
  if (first != second) fault("two readings of one file differ", "");
  std::string what;
  if (!same_as_reference(path, &what)) fault("the fast paths and the reference differ", what);
  return 0;
}
