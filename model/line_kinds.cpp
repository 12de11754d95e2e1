// Counting line kinds a vector of bytes at a time: a byte starts a line when
// the byte before it is a newline, and the masks of the starting 'v', 'f',
// 't', 'q' and of the 'n' and 't' after a 'v' are counted with popcount, so
// no line takes a branch of its own.
#include "model/line_kinds.h"

#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// One byte position, the slow way, for the ends of the range.
static void count_at(const char *begin, const char *s, const char *end,
                     line_kinds *n) {
  if (s != begin && s[-1] != '\n') {
    return;
  }
  char first = *s == '\n' ? '\0' : *s;
  char second = first == '\0' || s + 1 == end || s[1] == '\n' ? '\0' : s[1];
  count_line_kind(first, second, n);
}

#if defined(__x86_64__)
// Positions p to p+15, p > begin and p+16 < end: the bytes before, at and
// after each are all in the text.
static inline void count_sse2(const char *p, line_kinds *n) {
  auto load = [](const char *q) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
  };
  auto eq = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  __m128i before = load(p - 1), at = load(p), after = load(p + 1);
  __m128i start = eq(before, '\n');
  __m128i face = _mm_or_si128(_mm_or_si128(eq(at, 'f'), eq(at, 't')), eq(at, 'q'));
  __m128i vertex = _mm_and_si128(start, eq(at, 'v'));
  __m128i normal = _mm_and_si128(vertex, eq(after, 'n'));
  __m128i not_position = _mm_or_si128(eq(after, 'n'), eq(after, 't'));
  unsigned faces = unsigned(_mm_movemask_epi8(_mm_and_si128(start, face)));
  unsigned normals = unsigned(_mm_movemask_epi8(normal));
  unsigned positions =
      unsigned(_mm_movemask_epi8(_mm_andnot_si128(not_position, vertex)));
  n->faces += __builtin_popcount(faces);
  n->nvert += __builtin_popcount(normals);
  n->vert += __builtin_popcount(positions);
}

__attribute__((target("avx2,popcnt"))) static const char *
count_avx2(const char *p, const char *stop, line_kinds *n) {
  const __m256i newline = _mm256_set1_epi8('\n');
  const __m256i f = _mm256_set1_epi8('f'), t = _mm256_set1_epi8('t'),
                q = _mm256_set1_epi8('q'), v = _mm256_set1_epi8('v'),
                nn = _mm256_set1_epi8('n');
  long long faces = 0, normals = 0, positions = 0;
  for (; stop - p >= 32; p += 32) {
    __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p - 1));
    __m256i at = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 1));
    __m256i start = _mm256_cmpeq_epi8(before, newline);
    __m256i face = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(at, f), _mm256_cmpeq_epi8(at, t)),
        _mm256_cmpeq_epi8(at, q));
    __m256i vertex = _mm256_and_si256(start, _mm256_cmpeq_epi8(at, v));
    __m256i after_n = _mm256_cmpeq_epi8(after, nn);
    __m256i not_position = _mm256_or_si256(after_n, _mm256_cmpeq_epi8(after, t));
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

static bool has_avx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2") &&
                           __builtin_cpu_supports("popcnt");
  return avx2;
}
#endif

void count_line_kinds(const char *begin, const char *from, const char *to,
                      const char *end, line_kinds *n) {
  if (from >= to) {
    return;
  }
  const char *p = from;
  // The vector steps look one byte back and one ahead.
  if (p == begin) {
    count_at(begin, p, end, n);
    p++;
  }
  const char *stop = to < end - 1 ? to : end - 1;
#if defined(__x86_64__)
  if (has_avx2() && stop - p >= 32) {
    p = count_avx2(p, stop, n);
  }
  for (; stop - p >= 16; p += 16) {
    count_sse2(p, n);
  }
#endif
  for (; p < to; p++) {
    count_at(begin, p, end, n);
  }
}
