// SPDX-License-Identifier: MIT
// The thumbnail's fit on a box of each kind the fit target makes, with
// either up axis: inside the picture, centred, filled and finite, or
// refused only where a double cannot scale the box.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "fuzz/fit_check.h"
#include "viewer/thumbnail_fit.h"

namespace {

// Puts a table of boxes through the thumbnail fit, each under both up axes. A row pairs a box with
// a label and with whether a fit is expected. One check asks thumbnail_fit_holds for its verdict
// and prints its reason; the other compares fit_thumbnail's own answer with the row, so an
// unexpected refusal fails too.
struct fit_case {
  const char *what;
  // High before low for x, then y, then z: {5, 5, 1, -1, 1, -1} is flat in x.
  double box[6];
  bool drawn;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in fit_case's namespace.
void PrintTo(const fit_case &c, std::ostream *os) { *os << c.what; }

class ThumbnailFitHolds : public testing::TestWithParam<fit_case> {};

TEST_P(ThumbnailFitHolds, OrRefusesWhatCannotBeDrawn) {
  const fit_case &c = GetParam();
  for (up_axis up : {UP_Y, UP_Z}) {
    std::string what;
    EXPECT_TRUE(thumbnail_fit_holds(c.box, up, &what)) << what;
    thumbnail_fit fit;
    EXPECT_EQ(fit_thumbnail(c.box, up, &fit), c.drawn);
  }
}

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double most = std::numeric_limits<double>::max();
constexpr double least = std::numeric_limits<double>::denorm_min();

// Rows sit on both sides of what a double can hold. The whole-range box is drawn although most -
// (-most) overflows to infinity; 4e-309 is refused, its reciprocal of about 2.5e308 being above
// the largest double, about 1.8e308.
INSTANTIATE_TEST_SUITE_P(
    Boxes, ThumbnailFitHolds,
    testing::Values(
        fit_case{"the unit cube", {1, -1, 1, -1, 1, -1}, true},
        fit_case{"wide and low", {1000, -1000, 1, 0, 0, 0}, true},
        fit_case{"far from its origin", {2e8 + 2, 2e8, 1, -1, 1e8, 1e8}, true},
        fit_case{"tiny", {3e-200, 1e-200, 1e-200, 0, 0, -1e-200}, true},
        fit_case{
            "the doubles' whole range", {most, -most, most, -most, 0, 0}, true},
        fit_case{"deep", {1, 0, 1, 0, 1e300, -1e300}, true},
        fit_case{"flat in x", {5, 5, 1, -1, 1, -1}, true},
        fit_case{"flat in x and y", {5, 5, 7, 7, 1, -1}, true},
        fit_case{"a point", {5, 5, 7, 7, 9, 9}, true},
        fit_case{"a unit in the last place wide",
                 {1 + 2.220446049250313e-16, 1, 1e-20, 0, 0, 0},
                 true},
        fit_case{"a unit in the last place from zero: a point",
                 {least, 0, 0, 0, 0, 0},
                 true},
        fit_case{
            "too small for a double's scale", {4e-309, 0, 0, 0, 0, 0}, false},
        fit_case{"infinite", {inf, 0, 1, 0, 0, 0}, false},
        fit_case{"not a number", {1, 0, nan, 0, 0, 0}, false},
        fit_case{"empty", {-inf, inf, -inf, inf, -inf, inf}, false},
        fit_case{"inverted", {0, 1, 0, 1, 0, 1}, false}));

}  // namespace
