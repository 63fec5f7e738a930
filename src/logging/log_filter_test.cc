/*
 * Checks how a variable's text turns into pass or block decisions, thresholds and level numbers.
 * The first two tables go through Filter::from_variable, so they cover the fallback to "info"
 * together with parsing. The last two tests call parse and parse_level_name directly, because the
 * fallback hides whether a text was refused.
 */
#include "logging/log_filter.h"

#include <gtest/gtest.h>

namespace tolvane_lib::logging {
namespace {

// One decision to check. nullopt stands for an unset variable and "" for one that is set but
// empty; the two must stay apart, since the first gives info and the second blocks everything.
struct PassCase {
  std::optional<std::string> variable;
  Level level;
  std::string target;
  bool passes;
};

TEST(LogFilterTest, DecidesPerTarget) {
  // For a refused text, a passing Info row and a failing Debug row together pin the result to
  // "info". In "trace,a=verbose" the valid first part must not survive: Debug on "x" fails, though
  // trace alone would let it through.
  const PassCase cases[] = {
      // Unset: info for every target.
      {std::nullopt, Level::Info, "tolvane_lib::logging", true},
      {std::nullopt, Level::Debug, "tolvane_lib::logging", false},
      {std::nullopt, Level::Warn, "ai::chat", true},
      // Bare level.
      {"debug", Level::Debug, "tolvane_lib::checkout", true},
      {"debug", Level::Trace, "tolvane_lib::checkout", false},
      {"INFO", Level::Info, "x", true},
      {"INFO", Level::Debug, "x", false},
      {"Warn", Level::Info, "x", false},
      // Per target, covering the module paths below it only at "::" boundaries.
      {"warn,tolvane_lib::commands=trace", Level::Trace, "tolvane_lib::commands", true},
      {"warn,tolvane_lib::commands=trace", Level::Trace, "tolvane_lib::commands::x", true},
      {"warn,tolvane_lib::commands=trace", Level::Trace, "tolvane_lib::commandsx", false},
      {"warn,tolvane_lib::commands=trace", Level::Info, "tolvane_lib::logging", false},
      {"warn,tolvane_lib::commands=trace", Level::Warn, "tolvane_lib::logging", true},
      {"tolvane_lib=debug", Level::Debug, "tolvane_lib::git::fetch", true},
      // A target no directive covers does not pass.
      {"tolvane_lib::commands=debug", Level::Error, "tolvane_lib::logging", false},
      {"tolvane_lib::commands=debug", Level::Debug, "tolvane_lib::commands", true},
      // The most specific directive decides, whatever the order.
      {"a::b=trace,a=error", Level::Trace, "a::b::c", true},
      {"a::b=trace,a=error", Level::Warn, "a::x", false},
      {"a=error,a::b=trace", Level::Trace, "a::b", true},
      // A later directive for the same target wins.
      {"a=debug,a=error", Level::Warn, "a", false},
      // off.
      {"off", Level::Error, "x", false},
      {"info,tolvane_lib::git=off", Level::Error, "tolvane_lib::git", false},
      {"info,tolvane_lib::git=off", Level::Info, "tolvane_lib::other", true},
      // Set but empty, or only separators: nothing passes.
      {"", Level::Error, "tolvane_lib::logging", false},
      {",", Level::Error, "tolvane_lib::logging", false},
      // Whitespace around directives and their parts is ignored.
      {" debug , a = trace ", Level::Trace, "a", true},
      {" debug , a = trace ", Level::Debug, "b", true},
      // Any directive that does not parse: info everywhere, the rest ignored.
      {"bogus", Level::Info, "x", true},
      {"bogus", Level::Debug, "x", false},
      {"trace,a=verbose", Level::Debug, "x", false},
      {"trace,a=verbose", Level::Info, "a", true},
      {"=debug", Level::Debug, "x", false},
      {"a b=debug", Level::Debug, "a b", false},
      {"a=debug=x", Level::Debug, "a", false},
      {"debug,\xff", Level::Debug, "x", false},
  };
  for (const auto& c : cases) {
    // Each row builds its own filter through the fallback path, so a text that parse refuses still
    // yields a filter to ask.
    const Filter filter = Filter::from_variable(c.variable);
    // The failure message quotes a set variable, so an empty one can be told from an unset one.
    EXPECT_EQ(filter.passes(c.level, c.target), c.passes)
        << "variable=" << (c.variable ? "\"" + *c.variable + "\"" : "unset")
        << " level=" << static_cast<int>(c.level) << " target=" << c.target;
  }
}

TEST(LogFilterTest, ThresholdIsTheLowestPassingLevel) {
  // The threshold ignores targets and takes the smallest level in the list: "warn,a=trace" gives
  // min(3, 0) = 0, and "a=off,debug" gives min(5, 1) = 1. With no directives it stays at kOff.
  const struct {
    std::optional<std::string> variable;
    int threshold;
  } cases[] = {
      {std::nullopt, static_cast<int>(Level::Info)},
      {"error", static_cast<int>(Level::Error)},
      {"warn,a=trace", static_cast<int>(Level::Trace)},
      {"a=off,debug", static_cast<int>(Level::Debug)},
      {"off", kOff},
      {"", kOff},
      {"nonsense", static_cast<int>(Level::Info)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Filter::from_variable(c.variable).threshold(), c.threshold)
        << (c.variable ? *c.variable : "unset");
  }
}

TEST(LogFilterTest, ParseRejectsWhatFromVariableReplacesWithInfo) {
  EXPECT_FALSE(Filter::parse("debug,nope").has_value());
  // The text after "=" is empty and matches no level name, so the whole filter is refused.
  EXPECT_FALSE(Filter::parse("a=").has_value());
  // Empty text is not an error: it parses to a filter without directives, which lets nothing
  // through.
  ASSERT_TRUE(Filter::parse("").has_value());
  EXPECT_EQ(Filter::parse("")->threshold(), kOff);
}

TEST(LogFilterTest, LevelNamesIgnoreCase) {
  // Only letter case is forgiven. "warning" fails because lengths must match, and "info " fails
  // because parse_level_name does not trim; Filter::parse does that before calling it.
  const struct {
    std::string name;
    std::optional<int> level;
  } cases[] = {
      {"trace", 0}, {"DEBUG", 1}, {"Info", 2}, {"wArN", 3}, {"error", 4}, {"OFF", kOff},
      {"warning", std::nullopt}, {"", std::nullopt}, {"info ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_level_name(c.name), c.level) << c.name;
}

}  // namespace
}  // namespace tolvane_lib::logging
