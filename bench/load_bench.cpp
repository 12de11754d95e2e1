// SPDX-License-Identifier: MIT
// The load benchmark: reads model files with this program's reader, with
// tinyobjloader and, when it was built with it, with fast_obj, each file and
// loader in a child process of its own, and prints load times, speeds and
// peak memory; then times whole processes, the reading program against
// fast_obj's, start-up included. With --check it compares this reader's
// counts and bounding boxes with tinyobjloader's instead of timing.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/loaders.h"

namespace {

constexpr int max_runs = 64;

struct loader {
  const char *name;
  bool (*load)(const char *path, std::string *error);
  void (*describe)(load_counts *counts);
  void (*release)();
};

const loader loaders[] = {
    {"meshlark", load_meshlark, describe_meshlark, release_meshlark},
    {"tinyobjloader", load_tinyobj, describe_tinyobj, release_tinyobj},
#ifdef MESHLARK_WITH_FAST_OBJ
    {"fast_obj", load_fast_obj, describe_fast_obj, release_fast_obj},
#endif
};
constexpr int loader_count = sizeof loaders / sizeof loaders[0];

// The two programs of the whole-process figures; without fast_obj, none.
const char *const reading_program = MESHLARK_READ_PROGRAM;
#ifdef MESHLARK_WITH_FAST_OBJ
const char *const peer_program = MESHLARK_FAST_OBJ_PROGRAM;
#else
const char *const peer_program = nullptr;
#endif

// What a child sends back through its pipe: one plain record.
struct child_report {
  load_counts counts;
  int runs;
  double ms[max_runs];
  char error[256];
};

struct loader_result {
  bool ok = false;
  std::string error;
  load_counts counts{};
  double first_ms = 0, best_ms = 0, median_ms = 0;
  double peak_rss_mb = 0;
};

double elapsed_ms(std::chrono::steady_clock::time_point since) {
  std::chrono::duration<double, std::milli> d =
      std::chrono::steady_clock::now() - since;
  return d.count();
}

bool write_all(int fd, const void *data, size_t size) {
  const char *p = static_cast<const char *>(data);
  while (size > 0) {
    ssize_t w = write(fd, p, size);
    if (w < 0 && errno == EINTR)
      continue;
    if (w <= 0)
      return false;
    p += w;
    size -= static_cast<size_t>(w);
  }
  return true;
}

size_t read_all(int fd, void *data, size_t size) {
  char *p = static_cast<char *>(data);
  size_t got = 0;
  while (got < size) {
    ssize_t r = read(fd, p + got, size - got);
    if (r < 0 && errno == EINTR)
      continue;
    if (r <= 0)
      break;
    got += static_cast<size_t>(r);
  }
  return got;
}

// The child's work: load the file `runs` times, the first load being the cold
// one of this fresh process; counts come from the first load.
void run_child(const loader &l, const char *path, int runs, int fd) {
  child_report rep;
  std::memset(&rep, 0, sizeof rep);
  rep.runs = runs;
  for (int r = 0; r < runs; ++r) {
    std::string error;
    auto t0 = std::chrono::steady_clock::now();
    bool ok = l.load(path, &error);
    rep.ms[r] = elapsed_ms(t0);
    if (!ok) {
      std::snprintf(rep.error, sizeof rep.error, "%s",
                    error.empty() ? "load failed" : error.c_str());
      rep.runs = 0;
      break;
    }
    if (r == 0)
      l.describe(&rep.counts);
    l.release();
  }
  bool sent = write_all(fd, &rep, sizeof rep);
  _exit(sent ? 0 : 1);
}

// Loads one file with one loader in a fresh child process and adds what it
// measured to *res. The parent holds no model, so the child's peak resident
// size is that of the load alone.
void measure(const loader &l, const char *path, int runs, loader_result *res,
             std::vector<double> *firsts, std::vector<double> *warm) {
  if (!res->error.empty()) {
    return;  // an earlier process of this loader failed already
  }
  int fds[2];
  if (pipe(fds) != 0) {
    res->error = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid < 0) {
    res->error = std::string("fork: ") + std::strerror(errno);
    close(fds[0]);
    close(fds[1]);
    return;
  }
  if (pid == 0) {
    close(fds[0]);
    run_child(l, path, runs, fds[1]);
  }
  close(fds[1]);
  child_report rep;
  size_t got = read_all(fds[0], &rep, sizeof rep);
  close(fds[0]);
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  if (got != sizeof rep || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (WIFSIGNALED(status))
      res->error = std::string("loader died: ") + strsignal(WTERMSIG(status));
    else
      res->error = "loader sent no result";
    return;
  }
  if (rep.runs == 0) {
    res->error = rep.error;
    return;
  }
  res->counts = rep.counts;
  firsts->push_back(rep.ms[0]);
  // The warm runs; with a single run, that run.
  warm->insert(warm->end(), rep.ms + (rep.runs > 1 ? 1 : 0), rep.ms + rep.runs);
  double peak = static_cast<double>(usage.ru_maxrss) * 1024.0 / 1e6;  // KiB
  res->peak_rss_mb = std::max(res->peak_rss_mb, peak);
}

double median_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t m = v.size();
  return m % 2 ? v[m / 2] : 0.5 * (v[m / 2 - 1] + v[m / 2]);
}

// The figures of one loader on one file: the first (cold) load is the
// median over the processes, best and median are over all warm runs.
void settle(loader_result *res, const std::vector<double> &firsts,
            const std::vector<double> &warm) {
  res->ok = res->error.empty() && !firsts.empty();
  if (!res->ok) {
    return;
  }
  res->first_ms = median_of(firsts);
  res->best_ms = *std::min_element(warm.begin(), warm.end());
  res->median_ms = median_of(warm);
}

double mb_per_s(uint64_t bytes, double ms) {
  return ms > 0 ? static_cast<double>(bytes) / 1e6 / (ms / 1000.0) : 0.0;
}

double records_mb(const load_counts &c) {
  return static_cast<double>(c.record_bytes) / 1e6;
}

// The two loaders agree on what both read: vertex count, normal-line count,
// bounding box, and the face count when the file has only "f" faces (the
// other loader knows no "t" or "q" lines).
bool compare_loads(const char *path, const load_counts &ours,
                   const load_counts &theirs) {
  bool same = true;
  auto differ = [&](const char *what, double a, double b) {
    std::fprintf(stderr,
                 "meshlark_load_bench: %s: %s differ: meshlark %.9g, "
                 "tinyobjloader %.9g\n",
                 path, what, a, b);
    same = false;
  };
  if (ours.vertices != theirs.vertices)
    differ("vertex counts", static_cast<double>(ours.vertices),
           static_cast<double>(theirs.vertices));
  if (ours.normals != theirs.normals)
    differ("normal counts", static_cast<double>(ours.normals),
           static_cast<double>(theirs.normals));
  if (ours.strip_faces == 0 && ours.faces != theirs.faces)
    differ("face counts", static_cast<double>(ours.faces),
           static_cast<double>(theirs.faces));
  static const char *const names[6] = {"xmax", "xmin", "ymax",
                                       "ymin", "zmax", "zmin"};
  for (int k = 0; k < 6; ++k) {
    // The other loader keeps single-precision coordinates.
    double tolerance = 1e-6 * std::max(1.0, std::fabs(ours.box[k]));
    if (!(std::fabs(ours.box[k] - theirs.box[k]) <= tolerance))
      differ(names[k], ours.box[k], theirs.box[k]);
  }
  return same;
}

void print_tsv_row(const char *path, const char *loader, uint64_t bytes,
                   const loader_result &r) {
  std::printf(
      "%s\t%s\t%llu\t%llu\t%llu\t%llu\t%.3f\t%.3f\t%.3f\t%.1f\t%.1f\t%.1f\n",
      path, loader, static_cast<unsigned long long>(bytes),
      static_cast<unsigned long long>(r.counts.vertices),
      static_cast<unsigned long long>(r.counts.normals),
      static_cast<unsigned long long>(r.counts.faces), r.first_ms, r.best_ms,
      r.median_ms, mb_per_s(bytes, r.best_ms), r.peak_rss_mb,
      records_mb(r.counts));
}

void print_line(const char *path, uint64_t bytes, const loader_result *results,
                const bool *ran) {
  int described = 0;
  while (described + 1 < loader_count && !ran[described])
    ++described;
  const load_counts &c = results[described].counts;
  std::printf("%s: %.1f MB, %llu vertices, %llu normals, %llu faces", path,
              static_cast<double>(bytes) / 1e6,
              static_cast<unsigned long long>(c.vertices),
              static_cast<unsigned long long>(c.normals),
              static_cast<unsigned long long>(c.faces));
  if (ran[0])
    std::printf(", normals flag %d", c.normals_flag);
  std::printf("\n");
  for (int k = 0; k < loader_count; ++k) {
    const loader_result &r = results[k];
    if (!ran[k])
      continue;
    if (!r.ok) {
      std::printf("  %-13s failed: %s\n", loaders[k].name, r.error.c_str());
      continue;
    }
    std::printf(
        "  %-13s first %8.1f ms  best %8.1f ms  median %8.1f ms  %7.1f "
        "MB/s (cold %7.1f)"
        "  peak %7.1f MB  data %7.1f MB\n",
        loaders[k].name, r.first_ms, r.best_ms, r.median_ms,
        mb_per_s(bytes, r.best_ms), mb_per_s(bytes, r.first_ms), r.peak_rss_mb,
        records_mb(r.counts));
  }
  const loader_result &ours = results[0];
  for (int k = 1; k < loader_count; ++k) {
    const loader_result &theirs = results[k];
    if (ours.ok && theirs.ok && ours.best_ms > 0 && ours.first_ms > 0)
      std::printf("  speed ratio meshlark / %s: warm %.2fx, cold %.2fx\n",
                  loaders[k].name, theirs.best_ms / ours.best_ms,
                  theirs.first_ms / ours.first_ms);
  }
}

// The whole-process figures of one file: each program started afresh,
// the two in turn, timed from the start to the end of the process.
struct process_result {
  bool ok = false;
  double ms[2][max_runs];  // meshlark's, the peer's
  double ratio[max_runs];  // the peer's time / meshlark's, pair by pair
  int rounds = 0;
};

// Runs program on path with nothing in and out; its wall time in ms, or
// -1 when it cannot be started or does not end with status 0. Started as
// a shell starts a program (posix_spawn), so the benchmark's own size
// costs the child nothing.
double time_process(const char *program, const char *path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  char *argv[] = {const_cast<char *>(program), const_cast<char *>(path),
                  nullptr};
  std::fflush(stdout);
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid;
  int started = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0)
    return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  double ms = elapsed_ms(t0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

// rounds pairs of runs, after one unmeasured run of each.
process_result time_processes(const char *const programs[2], const char *path,
                              int rounds) {
  process_result res;
  for (int k = 0; k < 2; ++k)
    if (time_process(programs[k], path) < 0)
      return res;
  for (int r = 0; r < rounds; ++r) {
    for (int k = 0; k < 2; ++k) {
      res.ms[k][r] = time_process(programs[k], path);
      if (res.ms[k][r] < 0)
        return res;
    }
    res.ratio[r] = res.ms[1][r] / res.ms[0][r];
  }
  res.rounds = rounds;
  res.ok = rounds > 0;
  return res;
}

// The median and range of n figures.
struct spread {
  double median, least, most;
};

spread spread_of(const double *v, int n) {
  std::vector<double> s(v, v + n);
  std::sort(s.begin(), s.end());
  return {median_of(s), s.front(), s.back()};
}

void print_processes(const char *path, const char *peer,
                     const process_result &p, bool tsv) {
  spread ours = spread_of(p.ms[0], p.rounds);
  spread theirs = spread_of(p.ms[1], p.rounds);
  spread ratio = spread_of(p.ratio, p.rounds);
  if (tsv) {
    // The first and median columns hold the median, the best the least.
    const spread *both[2] = {&ours, &theirs};
    const char *names[2] = {"meshlark", peer};
    for (int k = 0; k < 2; ++k)
      std::printf("%s\t%s process\t\t\t\t\t%.3f\t%.3f\t%.3f\t\t\t\n", path,
                  names[k], both[k]->median, both[k]->least, both[k]->median);
    return;
  }
  std::printf(
      "  whole process, %d rounds: meshlark %.2f ms (%.2f-%.2f), %s "
      "%.2f ms (%.2f-%.2f)\n"
      "  speed ratio meshlark / %s, whole process: %.2fx "
      "(%.2f-%.2f)\n",
      p.rounds, ours.median, ours.least, ours.most, peer, theirs.median,
      theirs.least, theirs.most, peer, ratio.median, ratio.least, ratio.most);
}

void usage() {
  std::fprintf(stderr,
               "usage: meshlark_load_bench [--tsv] [--check] [--runs N] "
               "[--processes P] [--settle] [--rounds R] [--only LOADER] "
               "FILE...\n"
               "  each loader reads each file N times (default 5; 1 with "
               "--check) in each of P fresh processes (default 1), after one "
               "unmeasured process with --settle;\n"
               "  then the reading program and fast_obj's start R times each, "
               "in turn (default 9; 0: not)\n"
               "  LOADER: meshlark, tinyobjloader");
#ifdef MESHLARK_WITH_FAST_OBJ
  std::fprintf(stderr, " or fast_obj");
#endif
  std::fprintf(stderr, "\n");
}

}  // namespace

int main(int argc, char **argv) {
  bool tsv = false, check = false;
  int runs = 0;
  int processes = 1;
  bool settle_first = false;
  int rounds = 9;
  bool ran[loader_count];
  std::fill(ran, ran + loader_count, true);
  std::vector<const char *> files;
  for (int a = 1; a < argc; ++a) {
    std::string arg = argv[a];
    if (arg == "--tsv") {
      tsv = true;
    } else if (arg == "--settle") {
      settle_first = true;
    } else if (arg == "--check") {
      check = true;
    } else if (arg == "--runs" && a + 1 < argc) {
      runs = std::atoi(argv[++a]);
      if (runs < 1 || runs > max_runs) {
        std::fprintf(stderr, "meshlark_load_bench: --runs takes 1 to %d\n",
                     max_runs);
        return 2;
      }
    } else if (arg == "--processes" && a + 1 < argc) {
      processes = std::atoi(argv[++a]);
      if (processes < 1 || processes > 100) {
        std::fprintf(stderr,
                     "meshlark_load_bench: --processes takes 1 to 100\n");
        return 2;
      }
    } else if (arg == "--rounds" && a + 1 < argc) {
      rounds = std::atoi(argv[++a]);
      if (rounds < 0 || rounds > max_runs) {
        std::fprintf(stderr, "meshlark_load_bench: --rounds takes 0 to %d\n",
                     max_runs);
        return 2;
      }
    } else if (arg == "--only" && a + 1 < argc) {
      std::string which = argv[++a];
      for (int k = 0; k < loader_count; ++k)
        ran[k] = which == loaders[k].name;
      if (std::find(ran, ran + loader_count, true) == ran + loader_count) {
        usage();
        return 2;
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      usage();
      return 2;
    } else {
      files.push_back(argv[a]);
    }
  }
  if (files.empty() || (check && !(ran[0] && ran[1]))) {
    usage();
    return 2;
  }
  if (runs == 0)
    runs = check ? 1 : 5;
  // The whole-process figures pair the reading program with fast_obj's, so
  // they come only when every loader is asked for; --check compares this
  // reader with tinyobjloader alone.
  bool whole = peer_program != nullptr && !check && rounds > 0 &&
               std::all_of(ran, ran + loader_count, [](bool r) { return r; });
  if (check)
    std::fill(ran + 2, ran + loader_count, false);

  if (tsv)
    std::printf(
        "file\tloader\tbytes\tvertices\tnormals\tfaces\tfirst_ms\tbest_"
        "ms\tmedian_ms\tmb_per_s"
        "\tpeak_rss_mb\trecords_mb\n");
  bool failed = false;
  for (const char *path : files) {
    struct stat st;
    if (stat(path, &st) != 0) {
      std::fprintf(stderr, "meshlark_load_bench: %s: %s\n", path,
                   std::strerror(errno));
      failed = true;
      continue;
    }
    uint64_t bytes = static_cast<uint64_t>(st.st_size);
    // A fresh process's first load also pays for the pages the system hands
    // it, and what that costs depends on what the process before it left
    // (on a virtual machine most of all). With --settle, one unmeasured
    // process of the same loader goes first, so both loaders meet the
    // machine as they themselves leave it.
    loader_result results[loader_count];
    std::vector<double> firsts[loader_count], warm[loader_count];
    for (int k = 0; k < loader_count; ++k) {
      if (!ran[k])
        continue;
      if (settle_first) {
        loader_result unused;
        std::vector<double> unused_firsts, unused_warm;
        measure(loaders[k], path, 1, &unused, &unused_firsts, &unused_warm);
      }
      for (int proc = 0; proc < processes; ++proc)
        measure(loaders[k], path, runs, &results[k], &firsts[k], &warm[k]);
    }
    for (int k = 0; k < loader_count; ++k) {
      if (!ran[k])
        continue;
      settle(&results[k], firsts[k], warm[k]);
      if (!results[k].ok) {
        std::fprintf(stderr, "meshlark_load_bench: %s: %s: %s\n", path,
                     loaders[k].name, results[k].error.c_str());
        failed = true;
      }
    }
    if (check && results[0].ok && results[1].ok) {
      if (!compare_loads(path, results[0].counts, results[1].counts))
        failed = true;
      else if (!tsv)
        std::printf("%s: same counts and box (%llu vertices, %llu faces)\n",
                    path,
                    static_cast<unsigned long long>(results[0].counts.vertices),
                    static_cast<unsigned long long>(results[0].counts.faces));
    }
    if (tsv) {
      for (int k = 0; k < loader_count; ++k)
        if (results[k].ok)
          print_tsv_row(path, loaders[k].name, bytes, results[k]);
    } else if (!check) {
      print_line(path, bytes, results, ran);
    }
    if (whole) {
      const char *const programs[2] = {reading_program, peer_program};
      process_result p = time_processes(programs, path, rounds);
      if (p.ok) {
        print_processes(path, "fast_obj", p, tsv);
      } else {
        std::fprintf(stderr,
                     "meshlark_load_bench: %s: a whole process failed "
                     "(%s, %s)\n",
                     path, programs[0], programs[1]);
        failed = true;
      }
    }
    std::fflush(stdout);
  }
  return failed ? 1 : 0;
}
