// SPDX-License-Identifier: MIT
// What both programs set up before they read a model: the standard
// descriptors and the empty bounding box.
#include <fcntl.h>
#include <unistd.h>

#include "driver/meshlark.h"

void init_bounding_box(double *xmax, double *xmin, double *ymax, double *ymin,
                       double *zmax, double *zmin) {
  *xmax = -100000.0;
  *ymax = -100000.0;
  *zmax = -100000.0;
  *xmin = 100000.0;
  *ymin = 100000.0;
  *zmin = 100000.0;
}

// Taken in order, each open gets the lowest free descriptor: the closed one.
bool open_standard_streams() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", O_RDWR) != fd)
      return false;
  }
  return true;
}
