// SPDX-License-Identifier: MIT
// The peer program of the whole-process figures: reads the model named by
// its last argument with fast_obj and exits, as the reading program does
// with this program's reader. Status 1 when fast_obj cannot read it.
#include <fast_obj.h>

int main(int argc, char **argv) {
  if (argc < 2) {
    return 2;
  }
  return fast_obj_read(argv[argc - 1]) != 0 ? 0 : 1;
}
