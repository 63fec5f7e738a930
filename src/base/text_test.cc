/*
 * Checks line cutting and phrase search on short literal inputs. One table puts the same input
 * through three first-line functions, so a row shows how trimming after the cut, before it or not
 * at all changes the result.
 */
#include "base/text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tolvane_lib::text {
namespace {

TEST(FirstLine, ThreeWaysToTakeIt) {
  const struct {
    const char* text;
    const char* first;          // up to the break
    const char* first_trimmed;  // then trimmed
    const char* summary;        // of the trimmed text
  } cases[] = {
      {"", "", "", ""},
      {"one", "one", "one", "one"},
      {"one\ntwo", "one", "one", "one"},
      {"one\r\ntwo", "one", "one", "one"},
      {"one\r", "one\r", "one", "one"},
      {"  one  \ntwo", "  one  ", "one", "one  "},
      {"\n  fatal: x\nmore", "", "", "fatal: x"},
      {"\r\n", "", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(first_line(c.text), c.first) << c.text;
    EXPECT_EQ(first_line_trimmed(c.text), c.first_trimmed) << c.text;
    // The trim runs before the cut here, so "  one  \ntwo" gives "one  ": the blanks ahead of the
    // break are inside the text and stay.
    EXPECT_EQ(summary_line(c.text), c.summary) << c.text;
  }
}

TEST(SplitLines, BreaksAndCarriageReturns) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(split_lines(""), Lines{});
  EXPECT_EQ(split_lines("a\nb\n"), (Lines{"a", "b"}));
  EXPECT_EQ(split_lines("a\r\n\nb"), (Lines{"a", "", "b"}));
  // One "\r" goes per line: the cut leaves "a\r\r", which loses its last "\r" and keeps the other.
  EXPECT_EQ(split_lines("a\r\r\n"), (Lines{"a\r"}));
  EXPECT_EQ(split_lines("\n"), (Lines{""}));
}

TEST(ContainsAny, CaseSensitive) {
  EXPECT_TRUE(contains_any("fatal: bad revision 'x'", {"unknown revision", "bad revision"}));
  EXPECT_FALSE(contains_any("fatal: Bad Revision", {"bad revision"}));
  EXPECT_FALSE(contains_any("", {"x"}));
}

}  // namespace
}  // namespace tolvane_lib::text
