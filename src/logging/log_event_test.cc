/*
 * Checks the text that an interface record becomes: first the rendering of its fields alone, then
 * complete lines on a captured console, and last which records the filter lets through. The last
 * two tests send records through a pipeline that `Sink` builds for a single case, with a fixed
 * clock and no colour, so the lines can be compared exactly.
 */
#include "logging/log_event.h"

#include <gtest/gtest.h>

#include "support/log_test_support.h"

namespace tolvane_lib::commands {
namespace {

using logging::Level;
using logging::testing::CaptureConsole;
using logging::testing::FixedClock;
using logging::testing::utc;

TEST(FrontendLogEventTest, RendersFieldsWithTheirTypes) {
  const struct {
    std::optional<std::string> json;  // nullopt: the key was left out
    std::string rendering;
  } cases[] = {
      {std::nullopt, "None"},
      {"null", "None"},
      {"true", "Some(Bool(true))"},
      {"false", "Some(Bool(false))"},
      {"42", "Some(Number(42))"},
      {"-3", "Some(Number(-3))"},
      {"1.5", "Some(Number(1.5))"},
      {R"("plain")", R"(Some(String("plain")))"},
      {R"("")", R"(Some(String("")))"},
      {R"("q\" b\\ n\n t\t r\r z\u0000 c\u0001 d\u007f é ✓")",
       R"(Some(String("q\" b\\ n\n t\t r\r z\0 c\u{1} d\u{7f} é ✓")))"},
      {R"("c1\u0085")", R"(Some(String("c1\u{85}")))"},
      {"[]", "Some(Array [])"},
      {R"([1, "a", null])", R"(Some(Array [Number(1), String("a"), Null]))"},
      {"{}", "Some(Object {})"},
      {R"({"b": 1, "a": null})", R"(Some(Object {"a": Null, "b": Number(1)}))"},
      {R"({"list": [true, {"z": [], "y\"": "x"}], "n": {}})",
       R"(Some(Object {"list": Array [Bool(true), Object {"y\"": String("x"), "z": Array []}], "n": Object {}}))"},
  };
  for (const auto& c : cases) {
    std::optional<nlohmann::json> fields;
    // Parsing "null" gives an optional that holds a JSON null, unlike the empty optional of a
    // left-out key. Both must render as "None".
    if (c.json) fields = nlohmann::json::parse(*c.json);
    EXPECT_EQ(render_fields(fields), c.rendering) << (c.json ? *c.json : "missing");
  }
}

// Keeps its own reference to the console that the pipeline writes to, so the lines can be read
// back afterwards.
struct Sink {
  std::shared_ptr<CaptureConsole> console = std::make_shared<CaptureConsole>();
  std::unique_ptr<logging::Pipeline> pipeline;
  explicit Sink(std::optional<std::string> filter) {
    logging::Options o;
    o.filter = std::move(filter);
    o.colour = false;
    // The last argument is the microseconds; this time must agree with the prefix expected in
    // `WritesOneLineForTheRecord`.
    o.clock = std::make_shared<FixedClock>(utc(2026, 12, 16, 13, 22, 14, 123456));
    o.console = console;
    pipeline = logging::Pipeline::create(std::move(o)).value();
  }
  // Lines other than "logging initialized".
  std::vector<std::string> events() const {
    std::vector<std::string> lines;
    for (auto& line : console->lines()) {
      // The pipeline's own start-up line passes filters such as "trace" and would otherwise be
      // counted as an event.
      if (line.find("tolvane_lib::logging: logging initialized") == std::string::npos) {
        lines.push_back(line);
      }
    }
    return lines;
  }
};

TEST(FrontendLogEventTest, WritesOneLineForTheRecord) {
  const std::string prefix = "2026-12-16T13:22:14.123456Z";
  const struct {
    Level level;
    std::string message;
    std::optional<nlohmann::json> fields;
    // The level is right-aligned to five columns, so the expected text has two spaces before WARN
    // and INFO but one before ERROR.
    std::string line;
  } cases[] = {
      {Level::Warn, "x", nlohmann::json(nullptr),
       prefix + "  WARN tolvane_lib::commands: frontend x fields=None\n"},
      {Level::Warn, "x", std::nullopt,
       prefix + "  WARN tolvane_lib::commands: frontend x fields=None\n"},
      {Level::Error, "settings.init_failed", nlohmann::json{{"message", "boom"}},
       prefix +
           " ERROR tolvane_lib::commands: frontend settings.init_failed "
           "fields=Some(Object {\"message\": String(\"boom\")})\n"},
      {Level::Info, "two words", nlohmann::json{{"b", 2}, {"a", 1}},
       prefix +
           "  INFO tolvane_lib::commands: frontend two words "
           "fields=Some(Object {\"a\": Number(1), \"b\": Number(2)})\n"},
  };
  for (const auto& c : cases) {
    // "trace" lets the levels used here through, leaving the format as the thing under test.
    Sink sink("trace");
    log_event_with(*sink.pipeline, c.level, c.message, c.fields);
    // Comparing the whole list also fails if a record produces a second line.
    EXPECT_EQ(sink.events(), std::vector<std::string>{c.line}) << c.message;
  }
}

// A directive for the target overrides the general level in both directions. The last case has no
// general level, so even an error from an unlisted target is dropped.
TEST(FrontendLogEventTest, FollowsTheFilter) {
  const struct {
    std::string filter;
    Level level;
    bool written;
  } cases[] = {
      {"info", Level::Debug, false},
      {"info", Level::Info, true},
      {"warn,tolvane_lib::commands=trace", Level::Trace, true},
      // The level could pass elsewhere, but not for this target.
      {"debug,tolvane_lib::commands=error", Level::Warn, false},
      {"tolvane_lib::git=trace", Level::Error, false},
  };
  for (const auto& c : cases) {
    Sink sink(c.filter);
    log_event_with(*sink.pipeline, c.level, "m", std::nullopt);
    // Only the number of lines matters here, as their text is covered by the test above.
    EXPECT_EQ(sink.events().size(), c.written ? 1u : 0u) << c.filter;
  }
}

}  // namespace
}  // namespace tolvane_lib::commands
