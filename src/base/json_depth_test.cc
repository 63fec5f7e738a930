/*
 * A table of texts and limits checks the depth scan against the expected offset, or against
 * nothing where the nesting stays within the limit.
 */
#include "base/json_depth.h"

#include <gtest/gtest.h>

namespace tolvane_lib::json_depth {
namespace {

// Level k opens at offset k - 1, so with a limit of 3 the first bracket too deep is at offset 3.
std::string nested(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

TEST(JsonDepth, FindsTheFirstBracketPastTheLimit) {
  struct Case {
    std::string label;
    std::string text;
    std::size_t max;
    std::optional<std::size_t> at;
  };
  // In the last case the object takes five bytes and one level, so the list bracket at index
  // kMaxDepth - 1 is the first too deep.
  for (const Case& c : std::vector<Case>{
           {"flat value", "\"x\"", 2, std::nullopt},
           {"exactly at the limit", nested(3), 3, std::nullopt},
           {"one level past", nested(4), 3, 3},
           {"objects count like lists", R"({"a":{"b":{"c":1}}})", 2, 10},
           {"siblings do not add up", R"([[1],[2],[3]])", 2, std::nullopt},
           {"brackets inside strings are text", R"(["[[[{{{", "\"[[["])", 1, std::nullopt},
           {"an escaped backslash ends before the quote", R"(["\\", [[1]]])", 2, 8},
           {"unbalanced closers do not go below zero", "]]]" + nested(2), 1, 4},
           {"the default limit", nested(kMaxDepth), kMaxDepth, std::nullopt},
           {"past the default limit", nested(kMaxDepth + 1), kMaxDepth, kMaxDepth},
           {"very deep", R"({"a":)" + std::string(100000, '[') , kMaxDepth, 5 + kMaxDepth - 1},
       }) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(too_deep_at(c.text, c.max), c.at);
  }
}

}  // namespace
}  // namespace tolvane_lib::json_depth
