/*
 * Feeds made-up process ends with their times to the reload decision and compares each answer,
 * then checks the text for each kind of end. The times are passed in as numbers, so no test waits
 * for a clock.
 */
#include "shell/page_recovery.h"

#include <vector>

#include <gtest/gtest.h>

namespace tolvane_lib::shell {
namespace {

constexpr int64_t kSecond = 1'000'000;

TEST(PageRecoveryTest, ReloadsAfterACrashOnceWithinTheQuietTime) {
  struct End {
    PageEnd how;
    int64_t at;
    bool reloads;
  };
  struct Case {
    const char* label;
    // In order of time; an answer can depend on the reloads granted earlier in the same list.
    std::vector<End> ends;
  } cases[] = {
      {"a crash", {{PageEnd::Crashed, 0, true}}},
      {"the memory limit", {{PageEnd::ExceededMemoryLimit, 5 * kSecond, true}}},
      {"ended by the program", {{PageEnd::TerminatedByApi, 0, false}}},
      {"a second crash soon after the reload",
       {{PageEnd::Crashed, 0, true}, {PageEnd::ExceededMemoryLimit, 9 * kSecond, false}}},
      {"a crash just inside the quiet time",
       {{PageEnd::Crashed, 0, true}, {PageEnd::Crashed, PageRecovery::kQuietMicroseconds - 1, false}}},
      {"a crash once the quiet time is over",
       {{PageEnd::Crashed, 0, true}, {PageEnd::Crashed, PageRecovery::kQuietMicroseconds, true}}},
      {"a refused reload does not extend the quiet time",
       {{PageEnd::Crashed, 0, true}, {PageEnd::Crashed, 9 * kSecond, false}, {PageEnd::Crashed, 11 * kSecond, true}}},
      {"an end by the program does not start the quiet time",
       {{PageEnd::TerminatedByApi, 0, false}, {PageEnd::Crashed, 1 * kSecond, true}}},
      {"an end by the program is never reloaded, even long after",
       {{PageEnd::Crashed, 0, true}, {PageEnd::TerminatedByApi, 60 * kSecond, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // One object per case, shared by all its ends, since the time of the last reload is what the
    // later ends are judged by.
    PageRecovery recovery;
    for (const End& end : c.ends) {
      // Adds the time to a failure's text, so that the failing end can be told from the others in
      // its case.
      SCOPED_TRACE(end.at);
      EXPECT_EQ(recovery.reload_after(end.how, end.at), end.reloads);
    }
  }
}

TEST(PageRecoveryTest, NamesEachEnd) {
  EXPECT_EQ(page_end_name(PageEnd::Crashed), "crashed");
  EXPECT_EQ(page_end_name(PageEnd::ExceededMemoryLimit), "exceeded memory limit");
  EXPECT_EQ(page_end_name(PageEnd::TerminatedByApi), "terminated by API");
}

}  // namespace
}  // namespace tolvane_lib::shell
