// SPDX-License-Identifier: MIT
// What both programs set up before they read a model: the standard
// descriptors.
#include <fcntl.h>
#include <unistd.h>

#include "driver/meshlark.h"

// Taken in order, each open gets the lowest free descriptor: the closed one.
bool open_standard_streams() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", O_RDWR) != fd)
      return false;
  }
  return true;
}
