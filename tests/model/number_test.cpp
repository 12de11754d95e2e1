// SPDX-License-Identifier: MIT
// Digits read eight bytes at a time: the word helpers against the plain
// byte-by-byte reading, the rule that a look ahead past the end of a
// number's text (into the next line, say) never changes what is read, and
// the three numbers of a line read at once as they are one by one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "model/obj_grammar/digit_words.h"
#include "model/obj_grammar/face_line.h"
#include "model/obj_grammar/numbers.h"
#include "model/obj_reader/reader_tools.h"
#include "model/obj_grammar/three_numbers.h"

namespace {

uint64_t word_of(const char *bytes) {
  uint64_t w;
  std::memcpy(&w, bytes, 8);
  return w;
}

uint64_t bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Every byte value that is not a digit ends the run, wherever it stands and
// whatever follows it.
TEST(DigitWords, LeadingDigitsStopAtEveryNonDigit) {
  if (!words_of_digits)
    GTEST_SKIP() << "words are not read on this byte order";
  std::mt19937 rng(7);
  for (int k = 0; k < 8; k++) {
    for (int b = 0; b < 256; b++) {
      if (b >= '0' && b <= '9')
        continue;
      for (int trial = 0; trial < 4; trial++) {
        char bytes[8];
        for (int i = 0; i < 8; i++)
          bytes[i] = char(i < k ? '0' + rng() % 10 : rng() % 256);
        bytes[k] = char(b);
        ASSERT_EQ(leading_digits(word_of(bytes)), k)
            << "byte " << b << " at " << k;
      }
    }
  }
  EXPECT_EQ(leading_digits(word_of("01234567")), 8);
  EXPECT_EQ(leading_digits(word_of("99999999")), 8);
}

TEST(DigitWords, ValueOfTheFirstDigitsAsWritten) {
  if (!words_of_digits)
    GTEST_SKIP() << "words are not read on this byte order";
  std::mt19937 rng(8);
  for (int trial = 0; trial < 20000; trial++) {
    int k = 1 + int(rng() % 8);
    char bytes[9] = {};
    for (int i = 0; i < 8; i++)
      bytes[i] = char(i < k ? '0' + rng() % 10 : rng() % 256);
    std::string digits(bytes, size_t(k));
    ASSERT_EQ(digits_value(word_of(bytes), k),
              std::strtoull(digits.c_str(), nullptr, 10))
        << digits;
  }
}

// A number followed, past its end, by more digits, a point, an exponent or
// a sign: read with the look ahead it gives the value and end strtod gives
// for the number alone.
void expect_same_with_lookahead(const std::string &number,
                                const std::string &after) {
  std::string text = number + after;
  const char *p = text.data();
  const char *end = p + number.size();
  double ahead = -1.0;
  const char *stop = read_double(p, end, p + text.size(), &ahead);
  char *strtod_end = nullptr;
  double want = std::strtod(number.c_str(), &strtod_end);
  ASSERT_NE(stop, nullptr) << number;
  EXPECT_EQ(bits(ahead), bits(want)) << number << " | " << after;
  EXPECT_EQ(stop - p, strtod_end - number.c_str()) << number << " | " << after;
}

TEST(DigitWords, LookAheadTakesNothingPastTheEnd) {
  const char *const afters[] = {
      "0123456789012345", "5", ".25", "e7", "E-3", "7/8", "1 2 3"};
  std::mt19937_64 rng(9);
  char buf[64];
  for (int i = 0; i < 60000; i++) {
    std::string number;
    switch (i % 4) {
    case 0:  // the fixed decimals most files hold, of every length
      std::snprintf(buf, sizeof buf, "%.*f", int(rng() % 12),
                    (double(rng() >> 11) / 9007199254740992.0 - 0.5) *
                        std::pow(10.0, double(rng() % 9)));
      number = buf;
      break;
    case 1:  // digit runs across the eight-byte steps, with or without a point
    case 2: {
      int digits = 1 + int(rng() % 24);
      int point = int(rng() % (digits + 2));
      for (int d = 0; d < digits; d++) {
        if (d == point)
          number += '.';
        number += char('0' + rng() % 10);
      }
      break;
    }
    default:  // integers and exponents
      number = std::to_string(rng() % 100000000000ull) + "e" +
               std::to_string(int(rng() % 40) - 20);
      break;
    }
    if (rng() % 2 && number[0] != '-')
      number.insert(0, 1, '-');
    expect_same_with_lookahead(number, afters[i % 7]);
    if (HasFailure())
      return;
  }
}

// A face line whose memory goes on past its end with more digits reads as
// the same line with nothing after it.
TEST(DigitWords, FaceLineLookAheadTakesNothingPastTheEnd) {
  std::vector<vert_struct> vertices(200000, vert_struct{1, 2, 3});
  std::vector<vert_struct> normals(200000, vert_struct{0, 0, 1});
  const char *const lines[] = {
      "f 1 2 3",          "f 12345678 7 123456",       "f 1/2 3/4 5/6",
      "t 9//8 7//6 5//4", "q 12/34/56 78/90/12 1/2/3", "f -1 -2 -3",
      "f 199999 5 12"};
  const char *const afters[] = {"4567", "0/1", "//2 3", "12345678901234567890"};
  for (const char *line : lines) {
    for (const char *after : afters) {
      for (int num_nvert : {0, 200000}) {
        std::string text = std::string(line) + after;
        face_context plain, ahead;
        start_face_context(&plain, vertices.data(), 200000, normals.data(),
                           num_nvert);
        start_face_context(&ahead, vertices.data(), 200000, normals.data(),
                           num_nvert);
        plain.vertices_read = ahead.vertices_read = 200000;
        ahead.text_limit = text.data() + text.size();
        face_struct f1 = {}, f2 = {};
        std::string alone = line;
        face_issue i1 = read_face_line(
            alone.data(), alone.data() + alone.size(), &f1, &plain);
        face_issue i2 = read_face_line(
            text.data(), text.data() + std::strlen(line), &f2, &ahead);
        EXPECT_EQ(i1.kind, i2.kind) << line << " | " << after;
        ASSERT_EQ(f1.num, f2.num) << line << " | " << after;
        for (int e = 0; e < f1.num; e++)
          EXPECT_EQ(f1.index[e], f2.index[e]) << line << " entry " << e;
      }
    }
  }
  free_models();
}

// The three numbers of a vertex line read at once give what reading them
// one by one gives: the values bit for bit, the slots left alone, the
// non-finite ones and the text of the first. Lines are built from numbers
// of the quick form and from every shape that must leave it, with every
// kind of white space and whatever follows in memory.
TEST(ThreeNumbers, ReadAtOnceAsOneByOne) {
  const char *const odd[] = {
      "-0",         "-0.0",       "+1.5",       ".5",         "5.",
      "-.25",       "1e5",        "1.5e-3",     "2.5E+2",     "inf",
      "-nan",       "0x1p3",      "12345678.9", "1234.5678",  "1234567.8",
      "0.12345678", "00000000.1", "12.3.4",     "--1.0",      "1.5x",
      "abc",        "\xc3\xa9",
      "1.\0015",  // a control byte inside a number
      "-",          ".",          "1e400",      "123",        "+-2.0",
      "1.0-2.0",    "9.99999999", "-9.9999999", "-1234.5678", "-0.0000001",
      "-99999.99",  "1-.5",       "-1.-5",      "1..5",       "/1.5",
      "1.5/"};
  const char *const gaps[] = {" ",  "  ",   "\t",   "\v", "\f",
                              "\r", " \r ", "\x01", ","};
  const char *const afters[] = {"",       "123456789",       ".5",      "e7",
                                " 1 2 3", "\nv 1.0 2.0 3.0", "\xff\xff"};
  std::mt19937_64 rng(11);
  char buf[64];
  for (int i = 0; i < 100000; i++) {
    std::string line;
    if (rng() % 8 == 0)
      line += gaps[rng() % 6];
    int count = int(rng() % 5);
    for (int n = 0; n < count; n++) {
      if (n > 0)
        line += rng() % 16 == 0 ? gaps[rng() % 9] : " ";
      if (rng() % 6 == 0) {
        line += odd[rng() % (sizeof odd / sizeof *odd)];
      } else {
        // Fixed decimals of every width, the form files are written in.
        double v = (double(rng() >> 11) / 9007199254740992.0 - 0.5) *
                   std::pow(10.0, double(rng() % 9));
        std::snprintf(buf, sizeof buf, "%.*f", int(rng() % 9), v);
        line += buf;
      }
    }
    if (rng() % 8 == 0)
      line += gaps[rng() % 6];
    std::string text = line + afters[rng() % 7];
    if (rng() % 4 != 0)
      text.append(64, rng() % 2 ? '7' : ' ');
    const char *p = text.data();
    const char *end = p + line.size();
    const double sentinel = -1234.5;
    double fast[3] = {sentinel, sentinel, sentinel};
    double slow[3] = {sentinel, sentinel, sentinel};
    const char *fast_text = nullptr, *slow_text = nullptr;
    size_t fast_length = 0, slow_length = 0;
    unsigned fast_bad = read_three_doubles(p, end, p + text.size(), fast,
                                           &fast_text, &fast_length);
    unsigned slow_bad = read_three_doubles_one_by_one(p, end, end, slow,
                                                      &slow_text, &slow_length);
    ASSERT_EQ(fast_bad, slow_bad) << line;
    for (int k = 0; k < 3; k++) {
      if (std::isnan(slow[k]))
        ASSERT_TRUE(std::isnan(fast[k])) << line << " number " << k;
      else
        ASSERT_EQ(bits(fast[k]), bits(slow[k])) << line << " number " << k;
    }
    if (slow_bad != 0) {
      ASSERT_EQ(fast_text, slow_text) << line;
      ASSERT_EQ(fast_length, slow_length) << line;
    }
  }
}

}  // namespace
