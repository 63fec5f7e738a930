/*
 * Checks that the painting variable is set to 1 when unset and left alone when it already has a
 * value, then puts the environment back as it was.
 */
#include "shell/page_painting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tolvane_lib::shell {
namespace {

TEST(PaintPageOnProcessor, SetsTheVariableUnlessTheUserChose) {
  const char* was = std::getenv(kPaintOnProcessorVariable);
  // Copied into a string because the pointer from getenv may no longer be valid once setenv or
  // unsetenv changes the variable.
  const std::optional<std::string> saved = was ? std::optional<std::string>(was) : std::nullopt;
  struct Case {
    const char* before;  // null: unset
    const char* after;
  };
  for (const Case& c : {Case{nullptr, "1"}, Case{"0", "0"}, Case{"1", "1"}}) {
    if (c.before) {
      setenv(kPaintOnProcessorVariable, c.before, 1);
    } else {
      unsetenv(kPaintOnProcessorVariable);
    }
    paint_page_on_processor();
    const char* now = std::getenv(kPaintOnProcessorVariable);
    ASSERT_NE(now, nullptr) << (c.before ? c.before : "unset");
    EXPECT_STREQ(now, c.after) << (c.before ? c.before : "unset");
  }
  if (saved) {
    setenv(kPaintOnProcessorVariable, saved->c_str(), 1);
  } else {
    unsetenv(kPaintOnProcessorVariable);
  }
}

}  // namespace
}  // namespace tolvane_lib::shell
