// SPDX-License-Identifier: MIT
// The words for what a file holds that the reader takes otherwise than its
// maker may have meant, or that cannot be shown: each told once, in the
// usual form, and nothing read otherwise than without them.
#include <gtest/gtest.h>

#include <string>

#include "model_file.h"

namespace {

const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

const std::string counted_back =
    "negative numbers count back from the end of the whole file's list, not "
    "from this line";
// Only the start of a message: each use adds the cause and the closing line feed. It opens with
// the colon that follows the file's name, as the path is not known until the test has made its
// file.
const std::string nothing = ": nothing to draw";
// Expected as the second message of the UTF-16 and UTF-32 rows: after the guess at the encoding,
// the reader still finds no line it can use.
const std::string not_8_bit = nothing + ": no vertex or face lines\n";
// Carries no line number, as it is about the whole file. In its row all four lines run into one
// that starts with "v", so the message after it counts 1 vertex line and no faces.
const std::string lone_cr =
    ": lines end with a carriage return alone (old Mac text) and run "
    "together: only a line feed ends a line\n";
// Expected for faces of one or two corners as well as for corners on one line or all at one point.
// A single face with an area, even the last, keeps it from being told.
const std::string no_area =
    ": no face has an area: the corners of each lie on one line\n";

// Adds nothing to MessageCases but a suite name of its own, which the test and the table below
// must both use.
class Messages : public MessageCases {};

TEST_P(Messages, AreToldOnce) {
  const message_case &c = GetParam();
  temp_file file(c.text);
  loaded l = load_path(file.path);
  ASSERT_EQ(l.status, READ_OK);
  // Compares the whole text, so a message told twice, left out, added or in another order fails
  // the row. An empty expected text asks for silence.
  EXPECT_EQ(l.messages, named_messages(c, file.path));
}

// Every row must load with READ_OK, even the empty file, and a row with several messages lists
// them in the order they are told. Bytes that hold a NUL are given with their length, because a
// string made from a bare literal would end at the first NUL; a changed literal needs its length
// changed too. The UTF-16BE literal is split before "1" so that "\0" and "1" are not read as one
// octal escape.
INSTANTIATE_TEST_SUITE_P(
    Files, Messages,
    testing::Values(
        // Counted back from the end of the whole list, which a later vertex
        // or normal line makes other than counting back from the face line.
        message_case{"relative vertex, vertex after",
                     triangle + "f -3 -2 -1\nv 1 1 0\nf 0 -1 -2\n",
                     ":4: " + counted_back + "\n"},
        message_case{"zero, vertex after", triangle + "f 1 2 0\nv 1 1 0\n",
                     ":4: " + counted_back + "\n"},
        message_case{"relative normal, normal after",
                     triangle + "vn 0 0 1\nf 1//-1 2//1 3//1\nvn 0 1 0\n",
                     ":5: " + counted_back + "\n"},
        message_case{"relative, nothing after",
                     triangle + "f -3 -2 -1\nf -1 -2 -3\n", ""},
        message_case{"relative vertex, only a normal after",
                     triangle + "vn 0 0 1\nf -3//1 -2//1 -1//1\nvn 0 1 0\n",
                     ""},
        message_case{"relative texture number",
                     triangle + "f 1/-1 2/-1 3/-1\nv 1 1 0\n", ""},
        // Other kinds of vertex line, named by the first.
        message_case{"vp and vw", triangle + "vp 0.5 0.5\nvw 1 2\nf 1 2 3\n",
                     ":4: a line of kind \"vp\" is read as a vertex line, its "
                     "numbers from "
                     "the third character on\n"},
        message_case{"plain kinds", "v\t0 1 0\nv 1 0 0\r\nv\nv\r\nf 1 2 3\n",
                     ""},
        // Indented lines are ignored, told at the first.
        message_case{"indented",
                     triangle + "  # comment\n  v 1 1 1\n\tf 1 2 3\nf 1 2 3\n",
                     ":5: lines that start with white space are ignored, this "
                     "one and all "
                     "later ones\n"},
        // Conditions of the whole file, once with their count.
        message_case{
            "normal numbers without normal lines",
            triangle +
                "f 1//1 2//1 3//1\nf 1//2 2//1 3//1\nf 1/1/1 2/1/1 3/1/1\n",
            ":4: normal numbers, but the file has no normal lines; this face "
            "and 2 "
            "more are read without them\n"},
        message_case{"one face's normal numbers",
                     triangle + "f 1//1 2//1 3//1\n",
                     ":4: normal numbers, but the file has no normal lines; "
                     "the face is read "
                     "without them\n"},
        message_case{"no vertex lines", "f 1 2 3\nf 1 2 3\nt 1 2 3\n",
                     ":1: vertex numbers, but the file has no vertex lines; 3 "
                     "faces are left "
                     "empty\n" +
                         nothing + ": every face is left empty\n"},
        // Nothing to draw, with its cause.
        message_case{"no faces", triangle,
                     nothing + ": 3 vertex lines but no faces\n"},
        message_case{"empty faces", triangle + "f\nf 1 2 9\n",
                     ":5: vertex number 9 is out of range (3 vertex lines); "
                     "the face is left "
                     "empty\n" +
                         nothing + ": every face is left empty\n"},
        message_case{"one face with corners", triangle + "f\nf 1\n", no_area},
        message_case{"empty file", "", nothing + ": the file is empty\n"},
        message_case{"only comments", "# nothing\n\n",
                     nothing + ": no vertex or face lines\n"},
        // Line and point elements are not drawn.
        message_case{"only lines and points", triangle + "l 1 2\np 3\n",
                     nothing +
                         ": no faces, only 2 line (\"l\") and point (\"p\") "
                         "elements, which are not drawn\n"},
        message_case{"a line beside a face", triangle + "f 1 2 3\nl 1 2\n",
                     ": 1 line (\"l\") and point (\"p\") element is not "
                     "drawn\n"},
        message_case{"lines and points beside faces",
                     triangle + "p 1\nf 1 2 3\nl 1 2 3\tp 1\np\t2\n",
                     ": 3 line (\"l\") and point (\"p\") elements are not "
                     "drawn\n"},
        message_case{"other words than l and p",
                     triangle + "lod 1\nparm u 0\nl\nf 1 2 3\n", ""},
        // Old Mac text: every line runs into the first.
        message_case{"carriage returns alone",
                     "v 0 0 0\rv 1 0 0\rv 0 1 0\rf 1 2 3\r",
                     lone_cr + nothing + ": 1 vertex line but no faces\n"},
        message_case{"carriage return and line feed",
                     "v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3\r\n", ""},
        message_case{"carriage return at the end of one line", "# x\r",
                     nothing + ": no vertex or face lines\n"},
        // Faces without an area, over continuations too.
        message_case{"corners on one line",
                     "v 0 0 0\nv 1 1 1\nv 2 2 2\nf 1 2 3 1\nt 3 2 1\n",
                     no_area},
        message_case{"a point", "v 0 0 0\nv 0 0 0\nv 1 0 0\nf 1 2\n", no_area},
        message_case{"area through a continuation", triangle + "f 1 2\nq 3\n",
                     ""},
        message_case{"area in the last face",
                     triangle + "f 1 2\nf 1 1 1\nt 2 3 1\n", ""},
        message_case{"all at the origin",
                     "v 0 0 0\nv 0 0 0\nv 0 0 0\nf 1 2 3\n", no_area},
        // Text of 16 or 32 bits, with or without its mark.
        message_case{"UTF-16 with mark", std::string("\xff\xfev\0 \0", 6),
                     ":1: looks like UTF-16 text; only 8-bit text is read\n" +
                         not_8_bit},
        message_case{"UTF-16BE",
                     std::string("\0f\0 \0"
                                 "1",
                                 6),
                     ":1: looks like UTF-16 text; only 8-bit text is read\n" +
                         not_8_bit},
        message_case{"UTF-32 with mark", std::string("\0\0\xfe\xff\0\0\0f", 8),
                     ":1: looks like UTF-32 text; only 8-bit text is read\n" +
                         not_8_bit},
        message_case{"UTF-32LE", std::string("#\0\0\0\n\0\0\0", 8),
                     ":1: looks like UTF-32 text; only 8-bit text is read\n" +
                         not_8_bit},
        message_case{"8-bit with a NUL",
                     std::string("#\0 x\n", 5) + triangle + "f 1 2 3\n", ""}),
    [](const testing::TestParamInfo<message_case> &param) {
      // GoogleTest takes only letters, digits and underscores in these names and wants each one
      // unique, while the rows' names hold spaces and commas. A new row therefore needs a name
      // that still differs from the others after case_name.
      return case_name(param.param);
    });

}  // namespace
