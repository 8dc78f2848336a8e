/*
 * Pins down the text helpers on literal inputs, chiefly what counts as padding and what happens to
 * text that does not fit. Blanks are padding throughout, while tabs and NULs count as text except
 * where trim_space strips white space. Text too long for its place is kept whole, cut or counted,
 * depending on the helper. Most tests are tables of input and expected result; the last one goes
 * through real files.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "numerics/text.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

using namespace std::string_literals;

TEST(Text, TrimmedLengthCountsOnlyBlanksAsPadding) {
  EXPECT_EQ(longstr("ab  "), 2);
  EXPECT_EQ(longstr("    "), 0);
  // An empty text and an all-blank one both give 0, so the result cannot tell them apart.
  EXPECT_EQ(longstr(""), 0);
  EXPECT_EQ(longstr("abc"), 3);
  EXPECT_EQ(longstr(std::string(5, '\0')), 5);  // NUL is text
  EXPECT_EQ(longstr("a\t "), 2);                // so is a tab
}

// Fixed-width fields: padded to a width (a longer text kept whole), or cut and padded to
// exactly the width; trimming white space of input items.
TEST(Text, FieldsAndTrims) {
  struct field_case {
    std::string text;
    std::size_t width;
    std::string padded, head;
  };
  const field_case cases[] = {
      {"abc", 5, "abc  ", "abc  "},
      {"abcdef", 4, "abcdef", "abcd"},
      {"", 3, "   ", "   "},
      {"ab", 2, "ab", "ab"},
  };
  for (const field_case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(pad_field(c.text, c.width), c.padded);
    EXPECT_EQ(field_head(c.text, c.width), c.head);
  }
  // Without a width argument the field is 80 characters wide.
  EXPECT_EQ(pad_field("x").size(), 80u);
  EXPECT_EQ(trim_space(" \t a b \r\n"), "a b");
  EXPECT_EQ(trim_space(" \t\r\n"), "");
  EXPECT_EQ(trim(" a\t "), "a\t");  // trim takes blanks only
  EXPECT_EQ(rtrim("  a  "), "  a");
  EXPECT_EQ(ltrim("  a  "), "a  ");
}

TEST(Text, SplitFieldsTakeConsecutiveItems) {
  struct split_case {
    std::string text;
    char delim;
    std::size_t n;
    std::size_t len;
    std::vector<std::string> items;
    std::size_t lost;
  };
  // As the length limit npos means no cut; a limit of 10 shortens "abcdefghijk" to "abcdefghij",
  // and that is not counted as lost.
  const std::size_t all = std::string::npos;
  const std::vector<split_case> cases = {
      {"     ", ',', 3, all, {"", "", ""}, 0},
      {"1,,3", ',', 3, all, {"1", "", "3"}, 0},
      {",a", ',', 2, all, {"", "a"}, 0},
      {"a,b,", ',', 3, all, {"a", "b", ""}, 0},
      {"a, b", ',', 2, all, {"a", " b"}, 0},
      {"abcdefghijk,x", ',', 2, 10, {"abcdefghij", "x"}, 0},
      {"a,b", ',', 5, all, {"a", "b", "", "", ""}, 0},
      {"12=1", '=', 2, 2, {"12", "1"}, 0},
      {"a,  ,c  ", ',', 3, all, {"a", "", "c"}, 0},
      // Fields beyond the table are never stored; non-blank ones are counted.
      {"1,2,3,4,,", ',', 2, all, {"1", "2"}, 2},
      {"1,2,,", ',', 2, all, {"1", "2"}, 0},
  };
  for (const split_case& c : cases) {
    SCOPED_TRACE("text '" + c.text + "'");
    // Seven stale entries, more than any case asks for, show that split resizes the table to n and
    // overwrites what it held. For "1,2,3,4,," with n = 2 the fields 3 and 4 are counted and the
    // blank ones after them are not, giving 2.
    std::vector<std::string> items = {"old", "old", "old", "old", "old", "old", "old"};
    EXPECT_EQ(split(c.text, c.delim, items, c.n, c.len), c.lost);
    EXPECT_EQ(items, c.items);
  }
}

TEST(Text, CaseConversionTouchesLettersOnly) {
  EXPECT_EQ(to_upper("fe2"), "FE2");
  EXPECT_EQ(to_lower("CL"), "cl");
  EXPECT_EQ(to_upper("Fe"), "FE");
  // The byte 0xE9 lies outside ASCII and must pass through unchanged.
  EXPECT_EQ(to_upper("a-b c.\xe9"), "A-B C.\xe9");
  EXPECT_EQ(to_lower("Ab 9!"), "ab 9!");
}

TEST(Text, NumericTestReadsTheFirstItem) {
  // Only the text before the first comma or inner blank decides, so "4 x" passes and ",5", whose
  // first item is empty, fails. The Fortran exponent letter D is accepted.
  for (const char* yes : {"1.5e3", "-2", "2,3", "4 x", "  7", "1.0D-3"}) {
    SCOPED_TRACE(yes);
    EXPECT_TRUE(is_numeric(yes));
  }
  for (const char* no : {"abc", "", "   ", "x4", ",5"}) {
    SCOPED_TRACE(no);
    EXPECT_FALSE(is_numeric(no));
  }
}

TEST(Text, WordsAreCountedBeyondTwenty) {
  std::vector<std::string> mots;
  EXPECT_EQ(extraire_mots("   a  bb    ccc   ", mots), 3);
  EXPECT_EQ(mots[0], "a");
  EXPECT_EQ(mots[1], "bb");
  EXPECT_EQ(mots[2], "ccc");
  // Unused entries exist and are empty, so callers may read past the last word found.
  EXPECT_EQ(mots[3], "");

  std::string many;
  for (int i = 0; i < 25; ++i) many += std::string(1, static_cast<char>('a' + i)) + " ";
  // The return value counts all 25 words although the table stops at 20, whose last entry is the
  // 20th letter, t.
  EXPECT_EQ(extraire_mots(many, mots), 25);
  ASSERT_EQ(mots.size(), 20u);
  EXPECT_EQ(mots[19], "t");

  EXPECT_EQ(extraire_mots("abcdefghijklmno\tx", mots), 1);  // a tab is part of a word
  // Stored words are cut to ten characters.
  EXPECT_EQ(mots[0], "abcdefghij");
}

TEST(Text, CopyFileAddsOneLeadingBlankAndDropsTrailingBlanks) {
  test::scratch_dir dir;
  test::write_file("src.txt", "one  \ntwo\n  three \n");
  std::ostringstream out;
  copy_file("src.txt", "dst.txt", out);
  const std::string copied = test::read_file("dst.txt");
  // Blanks at the start of a line survive behind the added one: "  three " becomes three blanks
  // and the word.
  EXPECT_EQ(copied, " one\n two\n   three\n");
  // The file name is padded to 100 characters, 7 for dst.txt and 93 blanks.
  EXPECT_EQ(out.str(), " \033[93m ==== Results are written in the sum file: \033[0mdst.txt" + std::string(93, ' ') + "\n");

  // A missing source is no error: the destination is still created, with no content.
  copy_file("missing.txt", "empty.txt", out);
  EXPECT_TRUE(std::filesystem::exists("empty.txt"));
  EXPECT_EQ(std::filesystem::file_size("empty.txt"), 0u);
}

}  // namespace
}  // namespace quorvin
