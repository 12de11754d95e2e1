// SPDX-License-Identifier: MIT
// Counting line kinds. The reference walks the text line by line with
// memchr; the fast path, where the processor has AVX2, looks at 32 bytes at
// a time: a byte starts a line when the byte before it is a newline, and
// the masks of the starting 'v', 'f', 't', 'q' and of the 'n' and 't' after
// a 'v' are counted with popcount, so no line takes a branch of its own. It
// stays while the load benchmark shows it faster than the reference.
#include "model/obj_grammar/line_kinds.h"

#include <cstring>

#include "normals/fast_paths.h"

#if MESHLARK_AVX2
#include <immintrin.h>
#include <sys/platform/x86.h>
#endif

MESHLARK_BEGIN_NAMESPACE

// Counts the line that starts at s, s < end.
static void count_line_at(const char *s, const char *end, line_kinds *n) {
  char first = *s == '\n' ? '\0' : *s;
  char second = first == '\0' || s + 1 == end || s[1] == '\n' ? '\0' : s[1];
  count_line_kind(first, second, n);
}

// The reference: from each line start to the next by memchr.
static void count_by_lines(const char *begin, const char *from, const char *to,
                           const char *end, line_kinds *n) {
  const char *s = from;
  if (s != begin && s[-1] != '\n') {
    s = static_cast<const char *>(std::memchr(s, '\n', size_t(to - s)));
    if (s == nullptr) {
      return;
    }
    s++;
  }
  while (s < to) {
    count_line_at(s, end, n);
    s = static_cast<const char *>(std::memchr(s, '\n', size_t(to - s)));
    if (s == nullptr) {
      return;
    }
    s++;
  }
}

#if MESHLARK_AVX2
// One byte position, for the ends of the range.
static void count_at(const char *begin, const char *s, const char *end,
                     line_kinds *n) {
  if (s == begin || s[-1] == '\n') {
    count_line_at(s, end, n);
  }
}

// Positions p up to stop, 32 at a time while 32 are left; p > begin and
// stop < end, so the bytes before, at and after each are in the text.
// Returns where it stopped.
__attribute__((target("avx2,popcnt"))) static const char *
count_avx2(const char *p, const char *stop, line_kinds *n) {
  const __m256i newline = _mm256_set1_epi8('\n');
  const __m256i f = _mm256_set1_epi8('f'), t = _mm256_set1_epi8('t'),
                q = _mm256_set1_epi8('q'), v = _mm256_set1_epi8('v'),
                nn = _mm256_set1_epi8('n');
  long long faces = 0, normals = 0, positions = 0;
  for (; stop - p >= 32; p += 32) {
    __m256i before =
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p - 1));
    __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    __m256i after =
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 1));
    __m256i start = _mm256_cmpeq_epi8(before, newline);
    __m256i face = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(at, f), _mm256_cmpeq_epi8(at, t)),
        _mm256_cmpeq_epi8(at, q));
    __m256i vertex = _mm256_and_si256(start, _mm256_cmpeq_epi8(at, v));
    __m256i after_n = _mm256_cmpeq_epi8(after, nn);
    __m256i not_position =
        _mm256_or_si256(after_n, _mm256_cmpeq_epi8(after, t));
    faces += __builtin_popcount(
        unsigned(_mm256_movemask_epi8(_mm256_and_si256(start, face))));
    normals += __builtin_popcount(
        unsigned(_mm256_movemask_epi8(_mm256_and_si256(vertex, after_n))));
    positions += __builtin_popcount(unsigned(
        _mm256_movemask_epi8(_mm256_andnot_si256(not_position, vertex))));
  }
  n->faces += faces;
  n->nvert += normals;
  n->vert += positions;
  return p;
}

// Asked of the C library, which looked at the processor as it started:
// the compiler's own test brings a start-up routine of its own that runs
// the processor's identification again in every process, and under a
// virtual machine each of those instructions traps (0.04 ms a start).
static bool has_avx2() {
  static const bool avx2 =
      CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(POPCNT);
  return avx2;
}

// The fast path: 32 bytes at a time, the ends of the range byte by byte.
static void count_by_vectors(const char *begin, const char *from,
                             const char *to, const char *end, line_kinds *n) {
  const char *p = from;
  // The vector steps look one byte back and one ahead.
  if (p == begin) {
    count_at(begin, p, end, n);
    p++;
  }
  const char *stop = to < end - 1 ? to : end - 1;
  if (stop > p) {
    p = count_avx2(p, stop, n);
  }
  for (; p < to; p++) {
    count_at(begin, p, end, n);
  }
}
#endif

void count_line_kinds(const char *begin, const char *from, const char *to,
                      const char *end, line_kinds *n) {
  if (from >= to) {
    return;
  }
#if MESHLARK_AVX2
  if (has_avx2()) {
    count_by_vectors(begin, from, to, end, n);
    return;
  }
#endif
  count_by_lines(begin, from, to, end, n);
}

MESHLARK_END_NAMESPACE
