/*
 * Runs pairs of texts through same_value in both argument orders, so an answer that depended on
 * which side came first would fail.
 */
#include "git/json_layout.h"

#include <string>

#include <gtest/gtest.h>

namespace tolvane_lib::json_layout {
namespace {

TEST(JsonLayoutTest, SameValueIgnoresKeyOrderAndSpacingOnly) {
  // The rows that are not JSON differ by one trailing space: "a: 1" against itself matches by
  // bytes, while against "a: 1 " neither side parses, so the answer is false.
  struct Case {
    const char* label;
    std::string a;
    std::string b;
    bool same;
  } cases[] = {
      {"sorted keys", "{\"b\": \"B\", \"a\": \"A\"}\n", "{\n  \"a\": \"A\",\n  \"b\": \"B\"\n}\n", true},
      {"nested sorted", "{\"x\": {\"b\": 1, \"a\": [1, 2]}}", "{\"x\":{\"a\":[1,2],\"b\":1}}", true},
      {"another text", "{\"a\": \"A\"}", "{\"a\": \"B\"}", false},
      {"array order counts", "[1, 2]", "[2, 1]", false},
      {"a key missing", "{\"a\": 1, \"b\": 2}", "{\"a\": 1}", false},
      {"not JSON", "a: 1", "a: 1 ", false},
      {"same bytes, not JSON", "a: 1", "a: 1", true},
      {"too deep", std::string(600, '[') + std::string(600, ']'),
       std::string(600, '[') + " " + std::string(600, ']'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_value(c.a, c.b), c.same) << c.label;
    EXPECT_EQ(same_value(c.b, c.a), c.same) << c.label;
  }
}

}  // namespace
}  // namespace tolvane_lib::json_layout
