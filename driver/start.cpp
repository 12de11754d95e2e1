// SPDX-License-Identifier: MIT
// What both programs set up before they read a model: the standard
// descriptors and the words for memory run out.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>

#include "driver/meshlark.h"
#include "model/obj_reader/escape.h"

// Taken in order, each open gets the lowest free descriptor: the closed one.
bool open_standard_streams() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", O_RDWR) != fd)
      return false;
  }
  return true;
}

namespace {

// Made while there is memory: the handler only writes it.
std::string out_of_memory_line;

[[noreturn]] void end_out_of_memory() {
  if (write(STDERR_FILENO, out_of_memory_line.data(),
            out_of_memory_line.size()) < 0) {
  }
  _exit(1);
}

}  // namespace

void tell_out_of_memory(const char *program, const char *name) {
  out_of_memory_line = std::string(program) + ": " +
                       escaped(name, std::strlen(name)) + ": out of memory\n";
  std::set_new_handler(end_out_of_memory);
}
