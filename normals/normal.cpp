// Smooth vertex normals: corners come in one at a time, in strip order;
// every triangle they form adds its area-weighted normal to its corners.
#include "normals/normal.h"

#include <cfloat>
#include <cmath>

// The position of a cached corner.
struct coord {
  double x;
  double y;
  double z;
};

// The two most recent corners of the current strip. last[index] is the slot
// the next new corner goes to; the other slot keeps the corner that stays.
// start is set from a reset until the first triangle has been formed.
struct strip_state {
  int last[2];
  int index;
  coord c[2];
  int start;
};

// The program starts in the reset state, so corners of a continuation line
// before any strip only fill the cache.
static strip_state strip = {{-1, -1}, 0, {{0, 0, 0}, {0, 0, 0}}, 1};

void initialize_normal(vert_struct *nvertices, int vert) {
  for (int i = 0; i < vert; i++) {
    nvertices[i].x = 0.0;
    nvertices[i].y = 0.0;
    nvertices[i].z = 0.0;
  }
}

static void add_normal(vert_struct *entry, double nx, double ny, double nz) {
  entry->x += nx;
  entry->y += ny;
  entry->z += nz;
}

// The strip order of triangles is deliberate: slot 0's corner is always P1
// and slot 1's always P2, so the corners of alternate triangles come in
// swapped, as an OpenGL triangle strip draws them, and all triangles of a
// strip get normals on the same side. The corners of an "f" polygon go
// through the same steps, so its even-numbered corners from the fourth on
// face the other way.
void normal_triangle(int id, double x, double y, double z,
                     vert_struct *nvertices) {
  strip_state &s = strip;
  if (id == -1) {
    s.last[0] = -1;
    s.last[1] = -1;
    s.index = 0;
    s.start = 1;
    return;
  }
  if (s.last[s.index] == -1) {
    s.last[s.index] = id;
    s.c[s.index] = {x, y, z};
    s.index = 1 - s.index;
    return;
  }
  if (id == s.last[1 - s.index]) {
    // A repeated corner turns the strip: the next corner replaces this one.
    s.index = 1 - s.index;
    return;
  }
  double nx, ny, nz;
  get_normal(s.c[0].x, s.c[0].y, s.c[0].z, s.c[1].x, s.c[1].y, s.c[1].z, x, y,
             z, &nx, &ny, &nz);
  if (s.start) {
    add_normal(&nvertices[s.last[s.index]], nx, ny, nz);
    add_normal(&nvertices[s.last[1 - s.index]], nx, ny, nz);
    s.start = 0;
  }
  s.last[s.index] = id;
  s.c[s.index] = {x, y, z};
  s.index = 1 - s.index;
  add_normal(&nvertices[id], nx, ny, nz);
}

void get_normal(double x1, double y1, double z1, double x2, double y2,
                double z2, double x3, double y3, double z3, double *x,
                double *y, double *z) {
  double vector1[3] = {x1 - x2, y1 - y2, z1 - z2};
  double vector2[3] = {x2 - x3, y2 - y3, z2 - z3};
  *x = vector1[1] * vector2[2] - vector1[2] * vector2[1];
  *y = vector1[2] * vector2[0] - vector1[0] * vector2[2];
  *z = vector1[0] * vector2[1] - vector1[1] * vector2[0];
}

// A sum too small or too large to square (or a zero one) is scaled by its
// largest component first; one that holds no finite direction becomes zero.
static void normalize_odd(vert_struct *v) {
  double x = v->x, y = v->y, z = v->z;
  if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(z))) {
    v->x = v->y = v->z = 0.0;
    return;
  }
  double m = std::fmax(std::fabs(x), std::fmax(std::fabs(y), std::fabs(z)));
  if (m == 0.0) {
    return;  // no direction at all: stays (0, 0, 0)
  }
  x /= m;
  y /= m;
  z /= m;
  double LAmag = 1.0 / std::sqrt(x * x + y * y + z * z);
  v->x = x * LAmag;
  v->y = y * LAmag;
  v->z = z * LAmag;
}

void normalize(vert_struct *nvertices, int vert) {
  for (int i = 0; i < vert; i++) {
    double x = nvertices[i].x, y = nvertices[i].y, z = nvertices[i].z;
    double square = x * x + y * y + z * z;
    if (!(square >= DBL_MIN && square <= DBL_MAX)) {
      normalize_odd(&nvertices[i]);
      continue;
    }
    double LAmag = 1.0 / std::sqrt(square);
    nvertices[i].x = x * LAmag;
    nvertices[i].y = y * LAmag;
    nvertices[i].z = z * LAmag;
  }
}
