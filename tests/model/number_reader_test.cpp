// SPDX-License-Identifier: MIT
// The number reader of vertex and normal lines: what "%lf" accepts, and the
// very value strtod gives, over many numbers of every shape.
#include "model/obj_grammar/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "model_file.h"

namespace {

// Reads text whole as one number; consumed is -1 when none was read.
struct result {
  double value;
  long consumed;
};

result read(const std::string &text) {
  // An unlikely start value, so that a reader that reports success without storing a number shows
  // up in the comparison.
  double v = -12345.0;
  const char *end = read_double(text.data(), text.data() + text.size(), &v);
  return {v, end == nullptr ? -1 : long(end - text.data())};
}

// Comparing bit patterns tells -0.0 from 0.0, which == holds equal, and lets no rounding
// difference of even one unit pass.
uint64_t bits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

// The value and length strtod finds.
void expect_as_strtod(const std::string &text) {
  // Only for text that holds a number: without one strtod stops at the start, length 0, while read
  // gives -1. A bare exponent mark does not fit either, since strtod ends "1e" after 1 character
  // and this reader after 2.
  char *end;
  double want = std::strtod(text.c_str(), &end);
  result got = read(text);
  ASSERT_EQ(got.consumed, long(end - text.c_str())) << text;
  EXPECT_EQ(bits(got.value), bits(want)) << text;
}

struct shape_case {
  const char *text;
  long consumed;  // -1: no number
  double value;
};

void PrintTo(const shape_case &c, std::ostream *os) { *os << shown(c.text); }

class NumberShape : public testing::TestWithParam<shape_case> {};

TEST_P(NumberShape, ReadsWhatLfReads) {
  const shape_case &c = GetParam();
  result r = read(c.text);
  EXPECT_EQ(r.consumed, c.consumed) << c.text;
  if (c.consumed >= 0) {
    // NaN has many bit patterns, so only its kind is checked; when no number is expected, the
    // value is not looked at.
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(r.value)) << c.text;
    } else {
      EXPECT_EQ(bits(r.value), bits(c.value)) << c.text;
    }
  }
}

// The count takes in leading white space and stops before what is left over: six blanks and "2.5"
// make 9, "1E-3x" makes 4 without the x, and 23 digits with "e1" make 25, leaving "e5".
INSTANTIATE_TEST_SUITE_P(
    Shapes, NumberShape,
    testing::Values(
        shape_case{"1", 1, 1.0}, shape_case{" \t\r\n\v\f2.5", 9, 2.5},
        shape_case{"+3", 2, 3.0}, shape_case{"-0", 2, -0.0},
        shape_case{".5", 2, 0.5}, shape_case{"5.", 2, 5.0},
        shape_case{"-.25e+2", 7, -25.0}, shape_case{"1E-3x", 4, 0.001},
        shape_case{"1.5.3", 3, 1.5}, shape_case{"0x1.8p1", 7, 3.0},
        shape_case{"-0X10", 5, -16.0}, shape_case{"inf", 3, INFINITY},
        shape_case{"-Infinity", 9, -INFINITY}, shape_case{"nan(12)", 7, NAN},
        shape_case{"NaN", 3, NAN}, shape_case{"1e400", 5, INFINITY},
        shape_case{"-1e400", 6, -INFINITY}, shape_case{"1e-400", 6, 0.0},
        shape_case{"4.9e-324", 8, 4.9e-324},
        // An exponent mark without digits is read past, as "%lf" does.
        shape_case{"1e", 2, 1.0}, shape_case{"2e+ 3", 3, 2.0},
        shape_case{"0x1p", 4, 1.0},
        // But not after an exponent, nor after "inf" or "nan": the mark
        // begins what follows.
        shape_case{"4e4e-3", 3, 4e4}, shape_case{"0x1p3p4", 5, 8.0},
        shape_case{"12345678901234567890123e1e5", 25,
                   12345678901234567890123e1},
        shape_case{"infe-3", 3, INFINITY}, shape_case{"nane+1", 3, NAN},
        // No number at all.
        shape_case{"", -1, 0}, shape_case{"   ", -1, 0}, shape_case{".", -1, 0},
        shape_case{"-", -1, 0}, shape_case{"+-1", -1, 0},
        shape_case{"e5", -1, 0}, shape_case{"0x", -1, 0},
        shape_case{"0xg", -1, 0}, shape_case{"x1", -1, 0},
        shape_case{",1", -1, 0}));

TEST(NumberValue, StopsAtTheEndOfItsText) {
  const std::string text = "12345";
  double v = 0;
  // The end given lies after the 3 although more digits follow in memory, so reading on to a
  // non-digit would give 12345.
  const char *end = read_double(text.data(), text.data() + 3, &v);
  EXPECT_EQ(v, 123.0);
  EXPECT_EQ(end, text.data() + 3);
}

TEST(NumberValue, EqualsStrtodOnHandPickedNumbers) {
  // Many of these sit where rounding is hardest: 9007199254740993 is 2^53 + 1, halfway between two
  // doubles, and goes to the even 9007199254740992; 2.4703282292062328e-324 is just over half the
  // smallest double and must round up to it, not to 0.
  for (const char *text : {"0.1",
                           "0.3",
                           "2.2250738585072011e-308",
                           "2.2250738585072014e-308",
                           "1.7976931348623157e308",
                           "9007199254740993",
                           "9007199254740992",
                           "123456789012345678901234567890",
                           "0.000000000000000000000000001",
                           "1e22",
                           "1e23",
                           "9e-22",
                           "8.98846567431158e307",
                           "3.14159265358979",
                           "0.1e-1",
                           "1000000000000000000000000e-24",
                           "4503599627370497.5",
                           "2.000000000000000111",
                           "5e-324",
                           "2.4703282292062328e-324",
                           "-12.5e1",
                           "00000000000000000000001.5",
                           "1.00000000000000000000"}) {
    expect_as_strtod(text);
  }
}

// Numbers out of range, however long their text, give what strtod gives:
// zero below the least subnormal, an infinity past the largest double.
TEST(NumberValue, EqualsStrtodOutOfRangeAtAnyLength) {
  const std::string zeros(900, '0');
  for (const std::string &text :
       {std::string("1e-400"), std::string("-2e-330"), std::string("1e400"),
        "0." + zeros + "1", "-0." + zeros + "7e5", "1" + zeros + "e-1300",
        "." + zeros + "1e+100", "1" + zeros, "-" + zeros + "9" + zeros,
        "0." + zeros + "1e1000", "0x0." + zeros + "1p-3",
        "0x" + zeros + "1" + zeros, "-0x1" + zeros + "p-5000",
        "0x0." + zeros + "fp+3700", "1e-" + zeros + "1", "1e" + zeros + "9"}) {
    expect_as_strtod(text);
  }
}

// Numbers whose quotient or product, rounded first to x87's 64 bits and then
// to a double, lands on the double next to the right one: each short form
// and the exponent form, and one that from_chars's own quick path rounds
// twice there.
TEST(NumberValue, RoundedOnceWhereDoublesAreWide) {
  const struct {
    const char *text;
    double value;
  } cases[] = {
      {"406.890231", 406.890231},
      {"17504.0039041", 17504.0039041},
      {"-0.702903", -0.702903},
      {"3153588.682094238", 3153588.682094238},
      {"1.33890251885443e+29", 1.33890251885443e+29},
      {"-19102.7e23", -19102.7e23},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(bits(read(c.text).value), bits(c.value)) << c.text;
    expect_as_strtod(c.text);
  }
}

// Random decimals of every length and scale, and random doubles written
// shortest, with 17 digits and in hexadecimal.
TEST(NumberValue, EqualsStrtodOnManyNumbers) {
  // The fixed seed makes every run try the same texts, so a failure can be repeated.
  std::mt19937_64 random(20240611);
  char buffer[128];
  for (int i = 0; i < 200000; i++) {
    std::string text;
    if (random() % 2) {
      text += "-";
    }
    int digits = 1 + int(random() % 24);
    // point runs from 0 to digits: 0 puts the point first, as in ".123", and a value equal to
    // digits is never met in the loop, which leaves a whole number without a point.
    int point = int(random() % (digits + 1));
    for (int d = 0; d < digits; d++) {
      if (d == point) {
        text += '.';
      }
      text += char('0' + random() % 10);
    }
    // Exponents from -350 to 349 reach past both ends of the double range, so overflow to infinity
    // and underflow to zero are compared too.
    if (random() % 3 == 0) {
      text += "e" + std::to_string(int(random() % 700) - 350);
    }
    expect_as_strtod(text);

    uint64_t b = random();
    double d;
    std::memcpy(&d, &b, sizeof d);
    // Infinities and NaNs are skipped, and with them the rest of this round.
    if (!std::isfinite(d)) {
      continue;
    }
    const char *formats[] = {"%.17g", "%.15g", "%.6g", "%g", "%a", "%.3f"};
    // "%.3f" of a huge double needs over 300 characters; snprintf cuts it to the 127 that fit,
    // which is still a valid decimal for both readers.
    std::snprintf(buffer, sizeof buffer, formats[i % 6], d);
    expect_as_strtod(buffer);
    // Thousandths from 0 to 1999.999 in 1 to 17 significant digits; with few digits large ones
    // turn to exponent form, as 1234.5 in one digit gives "1e+03".
    std::snprintf(buffer, sizeof buffer, "%.*g", 1 + int(random() % 17),
                  double(random() % 2000000) / 1000.0);
    expect_as_strtod(buffer);
  }
}

}  // namespace
