// SPDX-License-Identifier: MIT
// Runs every fuzz target's check on given files, or on every file of given
// folders, once each, without libFuzzer: the regression replay of the
// ordinary and the sanitizer builds.
//   meshlark_fuzz_replay PATH...
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_checks.h"

static void add_path(const std::string &path, std::vector<std::string> *files) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    std::fprintf(stderr, "meshlark_fuzz_replay: no such file: %s\n",
                 path.c_str());
    std::exit(1);
  }
  if (!S_ISDIR(info.st_mode)) {
    files->push_back(path);
    return;
  }
  DIR *dir = opendir(path.c_str());
  std::vector<std::string> found;
  while (dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..")
      continue;
    std::string full = path + "/" + name;
    if (stat(full.c_str(), &info) == 0 && S_ISREG(info.st_mode))
      found.push_back(full);
  }
  closedir(dir);
  std::sort(found.begin(), found.end());
  files->insert(files->end(), found.begin(), found.end());
}

int main(int argc, char **argv) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i)
    add_path(argv[i], &files);
  for (const std::string &file : files) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                            std::istreambuf_iterator<char>());
    // A crash or a failed check aborts inside; the name shows which input.
    std::fprintf(stderr, "replay %s\n", file.c_str());
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.data());
    check_read_once(data, bytes.size());
    check_piped(data, bytes.size());
    check_gzipped(data, bytes.size());
    check_changed(data, bytes.size());
    check_readobj(data, bytes.size());
    check_formats(data, bytes.size());
  }
  std::printf("replayed %zu inputs\n", files.size());
  return 0;
}
