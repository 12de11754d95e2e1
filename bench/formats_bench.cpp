// SPDX-License-Identifier: MIT
// The load benchmark of the formats beside OBJ: writes a grid of about a
// million triangles as binary and ASCII STL, as binary and ASCII PLY, and as
// an OBJ file of the same triangles, then reads each in fresh processes with
// this program's reader, with assimp (when built with it) and with the
// floor: one pass touching every byte of the file plus zeroing as much
// memory as this reader's records take. Prints the median and the spread
// of each, and the ratios.
//   meshlark_formats_bench [--runs N] [--side K] [--only FORM] FOLDER
// --only reads just the forms whose names start with FORM ("STL A").
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "model/obj_reader/reader_tools.h"

#ifdef MESHLARK_WITH_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

namespace {

// The height of the grid at (i, j): a gentle wave, so normals vary.
double height(int i, int j) { return 0.05 * std::sin(i * 0.05) * std::cos(j * 0.07); }

struct grid {
  int side;
  std::vector<float> xyz;  // side * side points
  std::vector<int> tri;    // 2 (side-1)^2 triangles, three corners each
};

grid make_grid(int side) {
  grid g;
  g.side = side;
  for (int j = 0; j < side; j++)
    for (int i = 0; i < side; i++) {
      g.xyz.push_back(float(i) / float(side));
      g.xyz.push_back(float(j) / float(side));
      g.xyz.push_back(float(height(i, j)));
    }
  for (int j = 0; j + 1 < side; j++)
    for (int i = 0; i + 1 < side; i++) {
      const int a = j * side + i, b = a + 1, c = a + side + 1, d = a + side;
      g.tri.insert(g.tri.end(), {a, b, c, a, c, d});
    }
  return g;
}

void put_u32(FILE *f, uint32_t v, bool big = false) {
  unsigned char b[4];
  for (int k = 0; k < 4; k++)
    b[big ? 3 - k : k] = (v >> (8 * k)) & 0xff;
  std::fwrite(b, 1, 4, f);
}

void put_float(FILE *f, float v, bool big = false) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  put_u32(f, u, big);
}

const float *point(const grid &g, int v) { return &g.xyz[3 * size_t(v)]; }

// A file to write; the benchmark ends when it cannot be made.
FILE *create(const std::string &path) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::perror(path.c_str());
    std::exit(1);
  }
  return f;
}

void write_stl(const grid &g, const std::string &path, bool ascii) {
  FILE *f = create(path);
  const size_t n = g.tri.size() / 3;
  if (ascii) {
    std::fprintf(f, "solid grid\n");
  } else {
    std::string header = "binary grid";
    header.resize(80, ' ');
    std::fwrite(header.data(), 1, 80, f);
    put_u32(f, uint32_t(n));
  }
  for (size_t t = 0; t < n; t++) {
    const float *p[3] = {point(g, g.tri[3 * t]), point(g, g.tri[3 * t + 1]),
                         point(g, g.tri[3 * t + 2])};
    if (ascii) {
      std::fprintf(f, "  facet normal 0 0 1\n    outer loop\n");
      for (const float *q : p)
        std::fprintf(f, "      vertex %.7g %.7g %.7g\n", q[0], q[1], q[2]);
      std::fprintf(f, "    endloop\n  endfacet\n");
    } else {
      for (float c : {0.0f, 0.0f, 1.0f})
        put_float(f, c);
      for (const float *q : p)
        for (int k = 0; k < 3; k++)
          put_float(f, q[k]);
      std::fputc(0, f);
      std::fputc(0, f);
    }
  }
  if (ascii)
    std::fprintf(f, "endsolid grid\n");
  std::fclose(f);
}

void write_ply(const grid &g, const std::string &path, bool ascii) {
  FILE *f = create(path);
  const size_t v = g.xyz.size() / 3, n = g.tri.size() / 3;
  std::fprintf(f,
               "ply\nformat %s 1.0\nelement vertex %zu\nproperty float x\n"
               "property float y\nproperty float z\nelement face %zu\n"
               "property list uchar int vertex_indices\nend_header\n",
               ascii ? "ascii" : "binary_little_endian", v, n);
  for (size_t i = 0; i < v; i++) {
    const float *q = point(g, int(i));
    if (ascii)
      std::fprintf(f, "%.7g %.7g %.7g\n", q[0], q[1], q[2]);
    else
      for (int k = 0; k < 3; k++)
        put_float(f, q[k]);
  }
  for (size_t t = 0; t < n; t++) {
    if (ascii) {
      std::fprintf(f, "3 %d %d %d\n", g.tri[3 * t], g.tri[3 * t + 1],
                   g.tri[3 * t + 2]);
    } else {
      std::fputc(3, f);
      for (int k = 0; k < 3; k++)
        put_u32(f, uint32_t(g.tri[3 * t + k]));
    }
  }
  std::fclose(f);
}

void write_obj(const grid &g, const std::string &path) {
  FILE *f = create(path);
  for (size_t i = 0; i < g.xyz.size() / 3; i++) {
    const float *q = point(g, int(i));
    std::fprintf(f, "v %.7g %.7g %.7g\n", q[0], q[1], q[2]);
  }
  for (size_t t = 0; t < g.tri.size() / 3; t++)
    std::fprintf(f, "f %d %d %d\n", g.tri[3 * t] + 1, g.tri[3 * t + 1] + 1,
                 g.tri[3 * t + 2] + 1);
  std::fclose(f);
}

double now_ms() {
  using clock = std::chrono::steady_clock;
  return std::chrono::duration<double, std::milli>(
             clock::now().time_since_epoch())
      .count();
}

// The bytes this reader's records of the file take, for the floor.
long long record_bytes(const model_records &m) {
  long long corners = 0;
  for (int i = 0; i < m.num_faces; i++)
    corners += m.faces[i].num;
  const long long normals = m.num_nvert > 0 ? m.num_nvert : m.num_vert;
  return (long long)sizeof(vert_struct) * (m.num_vert + normals) +
         (long long)sizeof(face_struct) * m.num_faces +
         (long long)sizeof(vert_struct *) * corners;
}

enum which { MESHLARK, ASSIMP, FLOOR };

// One load in this process: its time in milliseconds, and the faces it
// found in *faces; negative on failure.
double load_once(which w, const char *path, long long records,
                 long long *faces) {
  if (w == MESHLARK) {
    double box[6] = {-HUGE_VAL, HUGE_VAL, -HUGE_VAL, HUGE_VAL, -HUGE_VAL,
                     HUGE_VAL};
    model_records m;
    const double start = now_ms();
    const read_status s = read_records(path, &m, &box[0], &box[1], &box[2],
                                       &box[3], &box[4], &box[5], nullptr);
    const double ms = now_ms() - start;
    *faces = s == READ_OK ? m.num_faces : -1;
    return s == READ_OK ? ms : -1;
  }
  if (w == ASSIMP) {
#ifdef MESHLARK_WITH_ASSIMP
    Assimp::Importer importer;
    const double start = now_ms();
    const aiScene *scene = importer.ReadFile(path, 0);
    const double ms = now_ms() - start;
    if (scene == nullptr)
      return -1;
    *faces = 0;
    for (unsigned i = 0; i < scene->mNumMeshes; i++)
      *faces += scene->mMeshes[i]->mNumFaces;
    return ms;
#else
    return -1;
#endif
  }
  // The floor: every byte of the file looked at once, and the records'
  // memory zeroed.
  const double start = now_ms();
  const int fd = open(path, O_RDONLY);
  struct stat st;
  fstat(fd, &st);
  const size_t size = size_t(st.st_size);
  // Mapped and prefaulted in one call, as the reader maps a file.
  void *map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
#ifdef MADV_POPULATE_READ
  madvise(map, size, MADV_POPULATE_READ);
#endif
  const auto *p = static_cast<const unsigned char *>(map);
  uint64_t sum = 0;
  for (size_t i = 0; i < size; i++)
    sum += p[i];
  munmap(map, size);
  close(fd);
  // Zeroed memory as the reader takes it for its records: fresh pages,
  // huge where the system gives them, every one written.
  void *room = mmap(nullptr, size_t(records), PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  madvise(room, size_t(records), MADV_HUGEPAGE);
  std::memset(room, 0, size_t(records));
  const double ms = now_ms() - start;
  // Kept alive: the sum and the memory are used.
  *faces = (long long)(sum & 1) +
           (static_cast<unsigned char *>(room)[records / 2] != 0);
  munmap(room, size_t(records));
  return ms;
}

struct timing {
  double median = -1, least = -1, most = -1;
  long long faces = -1;
};

// runs fresh processes, each loading once.
timing measure(which w, const char *path, long long records, int runs) {
  std::vector<double> ms;
  timing t;
  for (int r = 0; r < runs; r++) {
    int fds[2];
    if (pipe(fds) != 0)
      return t;
    const pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      long long faces = -1;
      double got[2] = {load_once(w, path, records, &faces), double(faces)};
      if (write(fds[1], got, sizeof got) != ssize_t(sizeof got))
        _exit(1);
      _exit(0);
    }
    close(fds[1]);
    double got[2] = {-1, -1};
    if (read(fds[0], got, sizeof got) != ssize_t(sizeof got))
      got[0] = -1;
    close(fds[0]);
    int status;
    waitpid(child, &status, 0);
    if (got[0] < 0)
      return t;
    ms.push_back(got[0]);
    t.faces = (long long)got[1];
  }
  std::sort(ms.begin(), ms.end());
  t.median = ms[ms.size() / 2];
  t.least = ms.front();
  t.most = ms.back();
  return t;
}

std::string shown(const timing &t) {
  if (t.median < 0)
    return "-";
  char s[64];
  std::snprintf(s, sizeof s, "%.1f (%.1f-%.1f)", t.median, t.least, t.most);
  return s;
}

}  // namespace

int main(int argc, char **argv) {
  int runs = 5, side = 708;
  std::string folder, only;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
      runs = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--side") == 0 && i + 1 < argc)
      side = std::max(2, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc)
      only = argv[++i];
    else
      folder = argv[i];
  }
  if (folder.empty()) {
    std::fprintf(stderr,
                 "usage: meshlark_formats_bench [--runs N] [--side K] [--only FORM] "
                 "FOLDER\n");
    return 2;
  }
  const grid g = make_grid(side);
  const std::string stem = folder + "/grid-" + std::to_string(side);
  const struct {
    const char *form;
    std::string path;
  } files[] = {{"STL binary", stem + ".stl"},
               {"STL ASCII", stem + "-ascii.stl"},
               {"PLY binary", stem + ".ply"},
               {"PLY ASCII", stem + "-ascii.ply"},
               {"OBJ v", stem + ".obj"}};
  struct stat st;
  for (const auto &f : files) {
    if (stat(f.path.c_str(), &st) == 0 && st.st_size > 0)
      continue;  // kept between runs: the writer is deterministic
    const std::string ext = f.path.substr(f.path.size() - 3);
    const bool ascii = f.path.find("-ascii") != std::string::npos;
    if (ext == "stl")
      write_stl(g, f.path, ascii);
    else if (ext == "ply")
      write_ply(g, f.path, ascii);
    else
      write_obj(g, f.path);
  }
  std::printf("%zu triangles, %d fresh processes a figure; milliseconds, "
              "median (least-most)\n",
              g.tri.size() / 3, runs);
  std::printf("%-11s %7s  %-22s %8s  %-22s %-20s %9s %9s\n", "form", "MB",
              "meshlark", "MB/s", "assimp", "floor", "assimp/x",
              "x/floor");
  for (const auto &f : files) {
    if (std::strncmp(f.form, only.c_str(), only.size()) != 0)
      continue;
    stat(f.path.c_str(), &st);
    const double mb = double(st.st_size) / 1e6;
    // The records' size, from one reading.
    model_records m;
    double box[6];
    if (read_records(f.path.c_str(), &m, &box[0], &box[1], &box[2], &box[3],
                     &box[4], &box[5], stderr) != READ_OK) {
      std::fprintf(stderr, "%s: not read\n", f.path.c_str());
      return 1;
    }
    const long long records = record_bytes(m);
    free_models();
    const timing ours = measure(MESHLARK, f.path.c_str(), records, runs);
    const timing peer = f.form[0] == 'O'
                            ? timing{}
                            : measure(ASSIMP, f.path.c_str(), records, runs);
    const timing floor = measure(FLOOR, f.path.c_str(), records, runs);
    if (peer.faces >= 0 && peer.faces != ours.faces)
      std::fprintf(stderr, "%s: assimp reads %lld faces, meshlark %lld\n",
                   f.form, peer.faces, ours.faces);
    char ratio_peer[32] = "-", ratio_floor[32] = "-";
    if (peer.median > 0)
      std::snprintf(ratio_peer, sizeof ratio_peer, "%.1f",
                    peer.median / ours.median);
    std::snprintf(ratio_floor, sizeof ratio_floor, "%.2f",
                  ours.median / floor.median);
    std::printf("%-11s %7.1f  %-22s %8.0f  %-22s %-20s %9s %9s\n", f.form, mb,
                shown(ours).c_str(), mb / (ours.median / 1000),
                shown(peer).c_str(), shown(floor).c_str(), ratio_peer,
                ratio_floor);
    std::fflush(stdout);
  }
  return 0;
}
