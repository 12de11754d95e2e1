// SPDX-License-Identifier: MIT
// Whether Mesa has compiled shaders from earlier runs, and the cheaper
// compile when it has none.
#include "driver/shader_cache.h"

#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

const char *shader_cache_folder(const char *disable, const char *dir,
                                const char *xdg_cache, const char *home) {
  static std::string folder;
  folder.clear();
  if (disable != nullptr &&
      (strcasecmp(disable, "true") == 0 || strcasecmp(disable, "yes") == 0 ||
       strcmp(disable, "1") == 0))
    return "";
  // Mesa keeps its files in a folder of this name inside the one it is
  // told, as inside the cache home.
  if (dir != nullptr && *dir != '\0')
    folder = std::string(dir) + "/mesa_shader_cache";
  else if (xdg_cache != nullptr && *xdg_cache != '\0')
    folder = std::string(xdg_cache) + "/mesa_shader_cache";
  else if (home != nullptr && *home != '\0')
    folder = std::string(home) + "/.cache/mesa_shader_cache";
  return folder.c_str();
}

// Without the passes a thumbnail of the bundled globe is made in 52 ms
// rather than 97 (33 with the cache), and even a grid of a million
// triangles is faster up to 1024 pixels square (268 ms against 281); at
// 4096 the slower shaders cost more than the compile saves (776 against
// 584). The pictures are the same to the bit.
constexpr long long largest_quick = 1024LL * 1024;

void choose_shader_compile(long long pixels) {
  if (pixels > largest_quick || std::getenv("GALLIVM_PERF") != nullptr)
    return;
  const struct passwd *user = getpwuid(getuid());
  const std::string folder = shader_cache_folder(
      std::getenv("MESA_SHADER_CACHE_DISABLE"),
      std::getenv("MESA_SHADER_CACHE_DIR"), std::getenv("XDG_CACHE_HOME"),
      user != nullptr ? user->pw_dir : nullptr);
  if (folder.empty() || access((folder + "/index").c_str(), F_OK) != 0)
    setenv("GALLIVM_PERF", "nopt", 0);
}

// Compiled, llvmpipe's vertex stage is most of what a run without the
// cache spends compiling: the bundled cube, dome and globe at 128 pixels
// are made in 0.71-0.85 of the time when it is interpreted. With the
// cache, where the compiled stage is only loaded, the interpreted one
// costs about a microsecond a vertex: 0.95-1.11 of the time for those
// three, the most for the globe's 2880 vertices.
void choose_vertex_stage(long long vertices) {
  if (vertices <= largest_interpreted)
    setenv("DRAW_USE_LLVM", "0", 0);
}
