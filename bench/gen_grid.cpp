// SPDX-License-Identifier: MIT
// Writes a grid model of N x N vertices, a gently curved sheet, for the load
// and frame benchmarks: in any of the four corner forms, with or without
// normal lines, as "f" triangles, as "f" quads or as "t" strips with "q"
// continuation lines; or the same triangles as a binary STL file.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

enum class Form {
  vertex,
  vertex_texture,
  vertex_normal,
  vertex_texture_normal
};

struct grid_options {
  long n = 0;              // vertices per side
  double target_mb = 0.0;  // or: pick n for about this many megabytes
  Form form = Form::vertex;
  bool normal_lines = false;  // write "vn" lines even when no corner names them
  bool strips = false;        // "t" strips, one per row, instead of triangles
  bool quads = false;         // one four-corner "f" face per cell
  long strip_line = 64;       // corners per "t" or "q" line
  bool stl = false;           // a binary STL file of the "f" triangles
  const char *out = nullptr;
};

// Buffered output: a sink that either writes to a file or only counts bytes
// (to size the grid before writing it).
struct sink {
  FILE *file = nullptr;
  std::vector<char> buf = std::vector<char>(1 << 20);
  size_t used = 0;
  uint64_t total = 0;
  bool failed = false;
};

void flush_sink(sink *s) {
  if (s->file && s->used &&
      fwrite(s->buf.data(), 1, s->used, s->file) != s->used)
    s->failed = true;
  s->total += s->used;
  s->used = 0;
}

// Room for one more line (lines here are far shorter than 4096 bytes).
char *reserve(sink *s) {
  if (s->buf.size() - s->used < 4096)
    flush_sink(s);
  return s->buf.data() + s->used;
}

// A number held in millionths, written with six decimals: fixed width, the
// shape most exporters write.
char *put_micro(char *p, int64_t micro) {
  if (micro < 0) {
    *p++ = '-';
    micro = -micro;
  }
  p = std::to_chars(p, p + 24, micro / 1000000).ptr;
  *p++ = '.';
  int64_t frac = micro % 1000000;
  for (int d = 100000; d > 0; d /= 10) {
    *p++ = static_cast<char>('0' + frac / d);
    frac %= d;
  }
  return p;
}

char *put_int(char *p, long v) { return std::to_chars(p, p + 24, v).ptr; }

int64_t to_micro(double v) {
  return static_cast<int64_t>(std::llround(v * 1e6));
}

// The sheet: x and y from -1 to 1, z a low wave; its normal from the slope.
void sheet_point(long i, long j, long n, double *x, double *y, double *z) {
  double s = n > 1 ? 2.0 / static_cast<double>(n - 1) : 0.0;
  *x = -1.0 + s * static_cast<double>(i);
  *y = -1.0 + s * static_cast<double>(j);
  *z = 0.05 * std::sin(3.0 * *x) * std::cos(2.0 * *y);
}

void sheet_normal(double x, double y, double *nx, double *ny, double *nz) {
  double dzdx = 0.15 * std::cos(3.0 * x) * std::cos(2.0 * y);
  double dzdy = -0.10 * std::sin(3.0 * x) * std::sin(2.0 * y);
  double len = std::sqrt(dzdx * dzdx + dzdy * dzdy + 1.0);
  *nx = -dzdx / len;
  *ny = -dzdy / len;
  *nz = 1.0 / len;
}

// One corner of vertex number v (1-based); texture and normal numbers equal
// the vertex number, as each vertex has its own "vt" and "vn" line.
char *put_corner(char *p, long v, Form form) {
  p = put_int(p, v);
  switch (form) {
  case Form::vertex: break;
  case Form::vertex_texture:
    *p++ = '/';
    p = put_int(p, v);
    break;
  case Form::vertex_normal:
    *p++ = '/';
    *p++ = '/';
    p = put_int(p, v);
    break;
  case Form::vertex_texture_normal:
    *p++ = '/';
    p = put_int(p, v);
    *p++ = '/';
    p = put_int(p, v);
    break;
  }
  return p;
}

// One "f" line with these vertex numbers as its corners.
char *put_face(char *p, std::initializer_list<long> corners, Form form) {
  *p++ = 'f';
  for (long v : corners) {
    *p++ = ' ';
    p = put_corner(p, v, form);
  }
  *p++ = '\n';
  return p;
}

void write_grid(const grid_options &o, sink *s) {
  long n = o.n;
  bool texture_lines =
      o.form == Form::vertex_texture || o.form == Form::vertex_texture_normal;
  bool normal_lines = o.normal_lines || o.form == Form::vertex_normal ||
                      o.form == Form::vertex_texture_normal;
  char *p = reserve(s);
  p += std::snprintf(p, 256, "# meshlark grid %ld x %ld\n", n, n);
  s->used = static_cast<size_t>(p - s->buf.data());
  for (long j = 0; j < n; ++j) {
    for (long i = 0; i < n; ++i) {
      double x, y, z;
      sheet_point(i, j, n, &x, &y, &z);
      p = reserve(s);
      char *start = p;
      *p++ = 'v';
      *p++ = ' ';
      p = put_micro(p, to_micro(x));
      *p++ = ' ';
      p = put_micro(p, to_micro(y));
      *p++ = ' ';
      p = put_micro(p, to_micro(z));
      *p++ = '\n';
      if (texture_lines) {
        *p++ = 'v';
        *p++ = 't';
        *p++ = ' ';
        p = put_micro(p, to_micro(0.5 * (x + 1.0)));
        *p++ = ' ';
        p = put_micro(p, to_micro(0.5 * (y + 1.0)));
        *p++ = '\n';
      }
      if (normal_lines) {
        double nx, ny, nz;
        sheet_normal(x, y, &nx, &ny, &nz);
        *p++ = 'v';
        *p++ = 'n';
        *p++ = ' ';
        p = put_micro(p, to_micro(nx));
        *p++ = ' ';
        p = put_micro(p, to_micro(ny));
        *p++ = ' ';
        p = put_micro(p, to_micro(nz));
        *p++ = '\n';
      }
      s->used += static_cast<size_t>(p - start);
    }
  }
  // Vertex (i, j) is number j * n + i + 1. Faces run counter-clockwise seen
  // from +z, the side the normals point to.
  if (!o.strips) {
    for (long j = 0; j + 1 < n; ++j) {
      for (long i = 0; i + 1 < n; ++i) {
        long a = j * n + i + 1, b = a + 1, c = a + n + 1, d = a + n;
        p = reserve(s);
        char *start = p;
        if (o.quads) {
          p = put_face(p, {a, b, c, d}, o.form);
        } else {
          p = put_face(p, {a, b, c}, o.form);
          p = put_face(p, {a, c, d}, o.form);
        }
        s->used += static_cast<size_t>(p - start);
      }
    }
    return;
  }
  // One strip per row: (i, j+1), (i, j), (i+1, j+1), (i+1, j), ... whose
  // first triangle runs counter-clockwise seen from +z. The first line of a
  // row is a "t" line, the rest of the row goes on in "q" lines.
  for (long j = 0; j + 1 < n; ++j) {
    long corners = 2 * n;
    for (long k = 0; k < corners;) {
      p = reserve(s);
      char *start = p;
      *p++ = k == 0 ? 't' : 'q';
      for (long m = 0; m < o.strip_line && k < corners; ++m, ++k) {
        long i = k / 2;
        long v = (k % 2 == 0 ? (j + 1) * n : j * n) + i + 1;
        *p++ = ' ';
        p = put_corner(p, v, o.form);
      }
      *p++ = '\n';
      s->used += static_cast<size_t>(p - start);
    }
  }
}

void put_u32(sink *s, uint32_t v) {
  char *p = s->buf.data() + s->used;
  for (int k = 0; k < 4; ++k)
    p[k] = static_cast<char>((v >> (8 * k)) & 0xff);
  s->used += 4;
}

void put_f32(sink *s, float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  put_u32(s, u);
}

// The grid's triangles as binary STL (little-endian), each facet with the
// normal of its corners as an exporter writes it.
void write_stl(const grid_options &o, sink *s) {
  const long n = o.n;
  char *p = reserve(s);
  std::memset(p, ' ', 80);
  std::memcpy(p, "meshlark grid", 13);
  s->used += 80;
  put_u32(s, static_cast<uint32_t>(2 * (n - 1) * (n - 1)));
  auto corner = [&](long v, float *out) {
    double x, y, z;
    sheet_point(v % n, v / n, n, &x, &y, &z);
    out[0] = float(x);
    out[1] = float(y);
    out[2] = float(z);
  };
  auto facet = [&](long a, long b, long c) {
    float q[3][3];
    corner(a, q[0]);
    corner(b, q[1]);
    corner(c, q[2]);
    const double u[3] = {q[1][0] - q[0][0], q[1][1] - q[0][1], q[1][2] - q[0][2]};
    const double w[3] = {q[2][0] - q[0][0], q[2][1] - q[0][1], q[2][2] - q[0][2]};
    double m[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2],
                   u[0] * w[1] - u[1] * w[0]};
    const double len = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    reserve(s);
    for (double part : m)
      put_f32(s, float(len > 0 ? part / len : 0.0));
    for (const float *r : q)
      for (int k = 0; k < 3; ++k)
        put_f32(s, r[k]);
    s->buf[s->used] = s->buf[s->used + 1] = 0;
    s->used += 2;
  };
  for (long j = 0; j + 1 < n; ++j)
    for (long i = 0; i + 1 < n; ++i) {
      const long a = j * n + i, b = a + 1, c = a + n + 1, d = a + n;
      facet(a, b, c);
      facet(a, c, d);
    }
}

// Bytes that a grid of n x n vertices takes with these options.
uint64_t grid_bytes(grid_options o, long n) {
  o.n = n;
  sink counter;
  write_grid(o, &counter);
  flush_sink(&counter);
  return counter.total;
}

// The size grows about with n * n (a little faster, as the numbers get more
// digits): scale from a small grid, then correct twice against the real size.
long size_for_megabytes(const grid_options &o) {
  double target = o.target_mb * 1e6;
  long n = 200;
  for (int round = 0; round < 3; ++round) {
    double bytes = static_cast<double>(grid_bytes(o, n));
    n = static_cast<long>(static_cast<double>(n) * std::sqrt(target / bytes));
    if (n < 2)
      return 2;
  }
  return n;
}

void usage() {
  std::fprintf(
      stderr,
      "usage: meshlark_gen_grid [--size N | --mb M] [--form v|vt|vn|vtn]\n"
      "                         [--normal-lines] [--strips | --quads] "
      "[--strip-line K] OUT.obj\n"
      "       meshlark_gen_grid --stl --size N OUT.stl\n");
}

bool parse_form(const char *s, Form *form) {
  struct named {
    const char *name;
    Form form;
  };
  static const named forms[] = {{"v", Form::vertex},
                                {"vt", Form::vertex_texture},
                                {"vn", Form::vertex_normal},
                                {"vtn", Form::vertex_texture_normal}};
  for (const named &f : forms) {
    if (std::strcmp(s, f.name) == 0) {
      *form = f.form;
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  grid_options o;
  for (int a = 1; a < argc; ++a) {
    std::string arg = argv[a];
    bool has_value = a + 1 < argc;
    if (arg == "--size" && has_value) {
      o.n = std::atol(argv[++a]);
    } else if (arg == "--mb" && has_value) {
      o.target_mb = std::atof(argv[++a]);
    } else if (arg == "--form" && has_value) {
      if (!parse_form(argv[++a], &o.form)) {
        usage();
        return 2;
      }
    } else if (arg == "--normal-lines") {
      o.normal_lines = true;
    } else if (arg == "--strips") {
      o.strips = true;
    } else if (arg == "--quads") {
      o.quads = true;
    } else if (arg == "--stl") {
      o.stl = true;
    } else if (arg == "--strip-line" && has_value) {
      o.strip_line = std::atol(argv[++a]);
    } else if (arg.size() > 1 && arg[0] == '-') {
      usage();
      return 2;
    } else {
      o.out = argv[a];
    }
  }
  if (!o.out || o.strip_line < 1 || (o.n < 2 && o.target_mb <= 0.0) ||
      (o.strips && o.quads) || (o.stl && o.n < 2)) {
    usage();
    return 2;
  }
  if (o.n < 2)
    o.n = size_for_megabytes(o);

  sink s;
  s.file = std::fopen(o.out, "wb");
  if (!s.file) {
    std::fprintf(stderr, "meshlark_gen_grid: %s: %s\n", o.out,
                 std::strerror(errno));
    return 1;
  }
  if (o.stl)
    write_stl(o, &s);
  else
    write_grid(o, &s);
  flush_sink(&s);
  if (std::fclose(s.file) != 0)
    s.failed = true;
  if (s.failed) {
    std::fprintf(stderr, "meshlark_gen_grid: %s: write failed\n", o.out);
    return 1;
  }
  std::printf("%s: %ld x %ld vertices, %llu bytes\n", o.out, o.n, o.n,
              static_cast<unsigned long long>(s.total));
  return 0;
}
