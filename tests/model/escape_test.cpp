// SPDX-License-Identifier: MIT
// Bytes of the file and of its name as messages show them: escaped where
// they could break the line or drive a terminal, readable where they are
// valid UTF-8 text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "model/obj_reader/escape.h"
#include "model_file.h"

namespace {

struct escape_case {
  std::string in;
  size_t most;
  std::string out;
  size_t taken;
};

void PrintTo(const escape_case &c, std::ostream *os) {
  *os << shown(c.in) << " in " << c.most;
}

class Escape : public testing::TestWithParam<escape_case> {};

TEST_P(Escape, ShowsTextAndEscapesTheRest) {
  const escape_case &c = GetParam();
  std::string room(escaped_room(c.most), '#');
  EXPECT_EQ(escape_text(c.in.data(), c.in.size(), c.most, &room[0]), c.taken);
  EXPECT_EQ(std::string(room.c_str()), c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, Escape,
    testing::Values(
        escape_case{"v 1 2 3", 40, "v 1 2 3", 7},
        escape_case{"a\nb\rc\td", 40, "a\\nb\\rc\\td", 7},
        escape_case{std::string("\0\x1b[31m\x7f", 7), 40, "\\x00\\x1b[31m\\x7f",
                    7},
        // A lone C1 byte is no UTF-8; the C1 controls in UTF-8 are escaped
        // byte by byte as well.
        escape_case{"x\x9b"
                    "1m",
                    40, "x\\x9b1m", 4},
        escape_case{"\xc2\x9b\xc2\x85", 40, "\\xc2\\x9b\\xc2\\x85", 4},
        // The format characters that reorder or hide text are escaped as
        // the C1 controls are: the right-to-left override, the first and
        // last of the zero-width ones and marks, of the embeddings and
        // overrides and of the isolates, and the Arabic letter mark.
        escape_case{"a\xe2\x80\xae"
                    "b",
                    40, "a\\xe2\\x80\\xaeb", 5},
        escape_case{"\xe2\x80\x8b\xe2\x80\x8f\xe2\x80\xaa", 40,
                    "\\xe2\\x80\\x8b\\xe2\\x80\\x8f\\xe2\\x80\\xaa", 9},
        escape_case{"\xe2\x81\xa6\xe2\x81\xa9\xd8\x9c", 40,
                    "\\xe2\\x81\\xa6\\xe2\\x81\\xa9\\xd8\\x9c", 8},
        // Every other character that a reader cannot see is escaped too,
        // one of each kind: the soft hyphen, the combining grapheme joiner,
        // an Arabic number sign, the line and paragraph separators, the
        // word joiner to the invisible plus, the byte-order mark, the
        // interlinear annotation marks, the Hangul filler, the first and
        // last variation selectors, tag characters (the first, a letter,
        // the last), a musical beam control.
        escape_case{"a\xc2\xad"
                    "b",
                    40, "a\\xc2\\xadb", 4},
        escape_case{"\xcd\x8f\xd8\x80", 40, "\\xcd\\x8f\\xd8\\x80", 4},
        escape_case{"\xe2\x80\xa8\xe2\x80\xa9", 40,
                    "\\xe2\\x80\\xa8\\xe2\\x80\\xa9", 6},
        escape_case{"\xe2\x81\xa0\xe2\x81\xa4", 40,
                    "\\xe2\\x81\\xa0\\xe2\\x81\\xa4", 6},
        escape_case{"\xef\xbb\xbf\xef\xbf\xb9\xef\xbf\xbb", 40,
                    "\\xef\\xbb\\xbf\\xef\\xbf\\xb9\\xef\\xbf\\xbb", 9},
        escape_case{"\xe3\x85\xa4\xef\xb8\x80\xef\xb8\x8f", 40,
                    "\\xe3\\x85\\xa4\\xef\\xb8\\x80\\xef\\xb8\\x8f", 9},
        escape_case{"model\xf3\xa0\x80\x80\xf3\xa0\x81\x81\xf3\xa0\x81\xbf"
                    ".obj",
                    40,
                    "model\\xf3\\xa0\\x80\\x80\\xf3\\xa0\\x81\\x81"
                    "\\xf3\\xa0\\x81\\xbf.obj",
                    21},
        escape_case{"\xf0\x9d\x85\xb3", 40, "\\xf0\\x9d\\x85\\xb3", 4},
        // A backslash is escaped itself, so that a name of a backslash and
        // an n never reads as one with a newline.
        escape_case{"a\\nb\\", 40, "a\\\\nb\\\\", 5},
        // Their neighbours are text: a hair space, a hyphen, a narrow
        // no-break space, an Arabic semicolon, U+2027, U+2070, the not
        // sign, U+FE10, the object replacement character, U+3165, U+E1000.
        escape_case{"\xe2\x80\x8a\xe2\x80\x90\xe2\x80\xaf\xd8\x9b"
                    "\xe2\x80\xa7\xe2\x81\xb0\xc2\xac\xef\xb8\x90"
                    "\xef\xbf\xbc\xe3\x85\xa5\xf3\xa1\x80\x80",
                    60,
                    "\xe2\x80\x8a\xe2\x80\x90\xe2\x80\xaf\xd8\x9b"
                    "\xe2\x80\xa7\xe2\x81\xb0\xc2\xac\xef\xb8\x90"
                    "\xef\xbf\xbc\xe3\x85\xa5\xf3\xa1\x80\x80",
                    32},
        // Valid UTF-8 stays: Greek, a no-break space, a three- and a
        // four-byte character.
        escape_case{
            "\xce\xbc\xce\xbf\xce\xbd\xcf\x84\xce\xad\xce\xbb\xce\xbf", 40,
            "\xce\xbc\xce\xbf\xce\xbd\xcf\x84\xce\xad\xce\xbb\xce\xbf", 14},
        escape_case{"\xc2\xa0\xe2\x82\xac\xf0\x9f\x98\x80", 40,
                    "\xc2\xa0\xe2\x82\xac\xf0\x9f\x98\x80", 9},
        // Overlong forms, a surrogate, past U+10FFFF, a cut sequence, a
        // stray continuation byte.
        escape_case{"\xc0\xaf\xe0\x80\xaf", 40, "\\xc0\\xaf\\xe0\\x80\\xaf", 5},
        escape_case{"\xed\xa0\x80\xf4\x90\x80\x80", 40,
                    "\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80", 7},
        escape_case{"ab\xe2\x82", 40, "ab\\xe2\\x82", 4},
        escape_case{"\x80x", 40, "\\x80x", 2},
        // The cut at `most` never splits a character.
        escape_case{"abcdef", 3, "abc", 3},
        escape_case{"ab\xe2\x82\xac"
                    "d",
                    3, "ab\xe2\x82\xac", 5},
        escape_case{"", 40, "", 0}));

class EscapedMessages : public testing::Test {
protected:
  void TearDown() override { free_models(); }
};

// Every message is one line; the name's control bytes and the line's text
// are escaped, a right-to-left override among them, the Greek in the name
// is kept.
TEST_F(EscapedMessages, AreOneLineEach) {
  std::string path =
      testing::TempDir() +
      "\xce\xbc\xce\xbf\xce\xbd\xcf\x84\xce\xad\xce\xbb\xce\xbf\n"
      "\x1b]0;x\x07\x9b\xe2\x80\xae"
      "1m.obj";
  write_file(path,
             "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 \x1b[2J\x9b\xe2\x80\xae\n");
  loaded l = load_path(path);
  unlink(path.c_str());
  ASSERT_EQ(l.status, READ_OK);
  std::string name =
      testing::TempDir() +
      "\xce\xbc\xce\xbf\xce\xbd\xcf\x84\xce\xad\xce\xbb\xce\xbf\\n"
      "\\x1b]0;x\\x07\\x9b\\xe2\\x80\\xae1m.obj";
  EXPECT_EQ(l.messages, "meshlark: " + name +
                            ":4: corner \"\\x1b[2J\\x9b\\xe2\\x80\\xae\" is "
                            "not of the form v, v/t, "
                            "v//n or v/t/n; the face is left empty\n"
                            "meshlark: " +
                            name +
                            ": nothing to draw: every face is left empty\n");
}

}  // namespace
