// SPDX-License-Identifier: MIT
// What the program tells of the window's first picture, after the reader's
// words: from the box of the vertices alone, so that a model beyond the
// fit's start values of +-100000 is told as one within them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "driver/meshlark.h"
#include "model_file.h"

namespace {

// The text ends in its own newline, so another message can be joined straight after it, as the
// case of one point away from the origin does. It is a std::string because that join uses +, which
// two plain literals do not have.
const std::string no_area =
    ": no face has an area: the corners of each lie on one line\n";

// The reader's words and then the program's, as the program prints them.
std::string told(const loaded &l, const std::string &path) {
  // The reader's words go in first, so a case that expects both kinds of message must list the
  // reader's before those of tell_first_picture.
  std::string all = l.messages;
  // A model that cannot be drawn has no first picture: its box is not looked at, and the reader's
  // words stand alone.
  if (!l.m.drawable)
    return all;
  // tell_first_picture writes to a stream, so a temporary file catches its words to be compared as
  // a string. The file is gone once it is closed.
  FILE *out = std::tmpfile();
  // Only the path and the box go in, so nothing told here can depend on the faces or on how many
  // vertices there are.
  tell_first_picture(out, path.c_str(), l.m.vertex_box);
  // Reading may follow writing on one stream only after a repositioning, and without it the read
  // would start behind the text.
  std::rewind(out);
  char buffer[4096];
  size_t n;
  // The buffer has no closing zero, so exactly n bytes are appended. Text longer than the buffer
  // takes several rounds, and a count of 0 ends them.
  while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0)
    all.append(buffer, n);
  std::fclose(out);
  return all;
}

// Adds nothing to its base, but gives these cases a suite name of their own to be instantiated
// under.
class FirstPicture : public MessageCases {};

TEST_P(FirstPicture, IsToldFromTheVerticesOwnBox) {
  const message_case &c = GetParam();
  temp_file file(c.text);
  loaded l = load_path(file.path);
  // Even the models too small, too large or without faces must load: those are told in messages,
  // not by the status. A failed load ends the case before its model is used.
  ASSERT_EQ(l.status, READ_OK);
  // The whole text is compared, so a missing, additional or reordered message fails the case, and
  // a case with an empty text demands silence.
  EXPECT_EQ(told(l, file.path), named_messages(c, file.path));
}

// Many cases stand in pairs on both sides of a limit. A width of 0.01 against 4 is told as flat,
// while 0.1 against 2, a twentieth, is not. x from 10 to 20 starts as far out as it is wide and
// passes, but 0.7 to 0.98 starts 0.7 out with a width of 0.28 and is told. Depth from -255 to 145
// just fits. Sizes of 1e-37 and 1e38 are told, 1e-36 and 9e37 are not. Changing a limit in the
// program means moving both cases of its pair.
INSTANTIATE_TEST_SUITE_P(
    Files, FirstPicture,
    testing::Values(
        // Where the box keeps the first picture small, cut or thin.
        message_case{
            "far from the origin",
            "v 100 100 0\nv 101 100 0\nv 100 101 0\nf 1 2 3\n",
            ": the model lies far from its origin (x 100 to 101, y 100 "
            "to 101) and is drawn small: the view is fitted from the "
            "origin\n"},
        message_case{"a corner at the origin",
                     "v 0 0 0\nv 20 0 0\nv 0 20 0\nf 1 2 3\n", ""},
        message_case{"as far from the origin as it is wide",
                     "v 10 10 0\nv 20 10 0\nv 10 20 0\nf 1 2 3\n", ""},
        message_case{"far across only",
                     "v 0.7 -0.1 0\nv 0.98 0.4 0\nv 0.7 0.4 0\nf 1 2 3\n",
                     ": the model lies far from its origin (x 0.7 to 0.98, y "
                     "-0.1 to 0.4) and is drawn small: the view is fitted from "
                     "the origin\n"},
        message_case{"one point away from the origin",
                     "v 5 5 0\nv 5 5 0\nv 5 5 0\nf 1 2 3\n",
                     no_area + ": the model lies far from its origin (x 5 to "
                               "5, y 5 to 5) and is drawn small: the view is "
                               "fitted from the origin\n"},
        message_case{
            "deeper than the view",
            "v 0 0 0\nv 300 0 559\nv 0 300 300\nf 1 2 3\n",
            ": the model is deeper than the view (z 0 to 559; the view "
            "shows z from about -255 to 145, and depth is not "
            "scaled): parts of it are cut off\n"},
        message_case{"as deep as the view",
                     "v 0 0 -255\nv 300 0 145\nv 0 300 0\nf 1 2 3\n", ""},
        message_case{
            "flat in y", "v -1 0 -1\nv 1 0 -1\nv 0 0 1\nf 1 2 3\n",
            ": the model is flat in y (0, against 2) and seen edge-on: "
            "the first picture is a line or nothing; the arrow keys "
            "turn it\n"},
        message_case{"flat in x", "v 0 -2 -1\nv 0.01 2 -1\nv 0 0 1\nf 1 2 3\n",
                     ": the model is flat in x (0.01, against 4) and seen "
                     "edge-on: the first picture is a line or nothing; the "
                     "arrow keys turn it\n"},
        message_case{"a twentieth of its width high",
                     "v -1 0 -1\nv 1 0.1 -1\nv 0 0 1\nf 1 2 3\n", ""},
        message_case{"a rod along x",
                     "v 0 0 0\nv 10 0.1 0\nv 5 0 0.1\nf 1 2 3\n", ""},
        message_case{"too small",
                     "v 1e-37 0 0\nv 0 1e-37 0\nv 0 0 0\nf 1 2 3\n",
                     ": the model is too small to draw at this scale\n"},
        message_case{"small enough",
                     "v 1e-36 0 0\nv 0 1e-36 0\nv 0 0 0\nf 1 2 3\n", ""},
        message_case{"subnormal", "v 0 -1e-320 0\nv 0 0 0\nv 0 0 0\nf 1 2 3\n",
                     ": the model is too small to draw at this scale\n"},
        message_case{"too large", "v -1e38 0 0\nv 0 1 0\nv 0 0 0\nf 1 2 3\n",
                     ": the model is too large to draw at this scale\n"},
        message_case{"large enough", "v -9e37 0 0\nv 0 1 0\nv 0 0 0\nf 1 2 3\n",
                     ""},
        message_case{"far only in z",
                     "v 0 0 1e300\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
                     ": the model is deeper than the view (z 0 to 1e+300; the "
                     "view shows z from about -255 to 145, and depth is not "
                     "scaled): parts of it are cut off\n"
                     ": the model is thin in x and y (1 and 1, against 1e+300 "
                     "in z) and seen end-on: the first picture is a dot or "
                     "nothing; the arrow keys turn it\n"},
        // Beyond the fit's start values on each axis: the box is the
        // vertices' own, not widened by the start values.
        message_case{"far beyond the start values in x",
                     "v 200000 0 0\nv 200001 0 0\nv 200000 1 0\nf 1 2 3\n",
                     ": the model lies far from its origin (x 200000 to "
                     "200001, y 0 to 1) and is drawn small: the view is "
                     "fitted from the origin\n"},
        message_case{"far beyond the start values in -y",
                     "v 0 -200001 0\nv 1 -200001 0\nv 0 -200000 0\nf 1 2 "
                     "3\n",
                     ": the model lies far from its origin (x 0 to 1, y "
                     "-200001 to -200000) and is drawn small: the view is "
                     "fitted from the origin\n"},
        message_case{"deep beyond the start values in z",
                     "v 0 0 150000\nv 1 0 150001\nv 0 1 150000\nf 1 2 3\n",
                     ": the model is deeper than the view (z 150000 to "
                     "150001; the view shows z from about -255 to 145, and "
                     "depth is not scaled): parts of it are cut off\n"},
        message_case{"nothing to draw", "v 1e6 0 0\nv 0 1e6 0\n",
                     ": nothing to draw: 2 vertex lines but no faces\n"}),
    [](const testing::TestParamInfo<message_case> &param) {
      // gtest needs a different name for each case of the suite, made of letters, digits and
      // underscores, while the names above hold spaces and hyphens. A new case therefore needs a
      // name that stays distinct after case_name.
      return case_name(param.param);
    });

}  // namespace
