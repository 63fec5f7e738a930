/*
 * Checks the navigation rules as tables of inputs and expected outcomes: which addresses load,
 * which leave for the browser, and when a click report lets them. Times are plain numbers passed
 * in, so no test waits on a clock.
 */
#include "shell/navigation.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tolvane_lib::shell {
namespace {

TEST(NavigationTest, KeepsTheWindowOnTheInterface) {
  using D = NavigationDecision;
  const std::pair<std::string, D> cases[] = {
      {"app://localhost/", D::Load},
      {"app://localhost", D::Load},
      {"app://localhost/repo/abc/config", D::Load},
      {"app://localhost?x=1", D::Load},
      {"about:blank", D::Load},
      {"app://localhost.example.com/", D::Refuse},
      {"app://evil/", D::Refuse},
      {"https://github.com/octo/hello/pull/1", D::OpenInBrowser},
      {"http://example.com/", D::OpenInBrowser},
      {"http://localhost:1420/", D::OpenInBrowser},  // the dev server only in development builds
      {"file:///etc/passwd", D::Refuse},
      {"javascript:alert(1)", D::Refuse},
      {"data:text/html,<b>x</b>", D::Refuse},
      {"mailto:a@b.c", D::Refuse},
      {"", D::Refuse},
  };
  for (const auto& [uri, decision] : cases) EXPECT_EQ(decide_navigation(uri), decision) << uri;
}

TEST(NavigationTest, DevelopmentServerLoadsWhenGiven) {
  EXPECT_EQ(decide_navigation("http://localhost:1420/", kDevServerOrigin), NavigationDecision::Load);
  EXPECT_EQ(decide_navigation("http://localhost:1420/src/main.tsx", kDevServerOrigin), NavigationDecision::Load);
  // Port 14200 starts with the text of 1420, but the character after the origin is "0" rather than
  // "/", "?" or "#", so it is another origin.
  EXPECT_EQ(decide_navigation("http://localhost:14200/", kDevServerOrigin), NavigationDecision::OpenInBrowser);
}

TEST(NavigationTest, TheBrowserOpensOnlyForALinkTheUserClickedInTheTopFrame) {
  const std::string url = "https://github.com/octo/hello/pull/1";
  struct Case {
    const char* label;
    NavigationAction action;
    std::optional<std::string> clicked;  // the top frame's last reported click
    int64_t reported_at;
    bool opens;
  };
  const int64_t now = 10'000'000;
  // After the URL, the two flags in each action are link_click and user_gesture. The late case is
  // 2,000,001 microseconds old, one past the limit; an age of exactly 2,000,000 would still pass.
  const Case cases[] = {
      {"the user's click in the top frame", {url, true, true}, url, now - 1000, true},
      {"a link a script activated", {url, true, false}, url, now, false},
      {"a navigation a script started while handling input", {url, false, true}, url, now, false},
      {"a click in a subframe (none reported)", {url, true, true}, std::nullopt, 0, false},
      {"a click reported for another link", {url, true, true}, "https://github.com/", now, false},
      {"a click reported too long ago", {url, true, true}, url, now - LinkClicks::kWaitMicroseconds - 1, false},
      {"a click reported later than the navigation", {url, true, true}, url, now + 1, false},
  };
  for (const Case& c : cases) {
    // A new object for each case, since a refusal by the flags alone would leave its report behind
    // for the next.
    LinkClicks clicks;
    if (c.clicked) clicks.clicked(*c.clicked, c.reported_at);
    EXPECT_EQ(may_open_in_browser(c.action, clicks, now), c.opens) << c.label;
  }

  // One click opens one page: a second navigation to the same link is not the user's.
  LinkClicks clicks;
  clicks.clicked(url, now);
  EXPECT_TRUE(may_open_in_browser({url, true, true}, clicks, now));
  // The first call used up the report, so this fails although the URL and time still match.
  EXPECT_FALSE(may_open_in_browser({url, true, true}, clicks, now));
}

TEST(NavigationTest, AutomationOnlyWhenAskedExplicitly) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, false}, {"", false}, {"0", false}, {"true", false}, {"yes", false}, {"1", true},
  };
  for (const auto& [value, allowed] : cases) {
    // Answers for the one expected variable only, so reading another name would look unset and
    // fail the "1" case.
    EnvLookup env = [&](const char* name) -> std::optional<std::string> {
      return std::string(name) == "TOLVANE_WEBDRIVER" ? value : std::nullopt;
    };
    EXPECT_EQ(automation_requested(env), allowed) << value.value_or("(unset)");
  }
}

}  // namespace
}  // namespace tolvane_lib::shell
