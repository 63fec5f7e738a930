#include "shell/navigation.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(decide_navigation("http://localhost:14200/", kDevServerOrigin), NavigationDecision::OpenInBrowser);
}

TEST(NavigationTest, AutomationOnlyWhenAskedExplicitly) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, false}, {"", false}, {"0", false}, {"true", false}, {"yes", false}, {"1", true},
  };
  for (const auto& [value, allowed] : cases) {
    EnvLookup env = [&](const char* name) -> std::optional<std::string> {
      return std::string(name) == "TOLVANE_WEBDRIVER" ? value : std::nullopt;
    };
    EXPECT_EQ(automation_requested(env), allowed) << value.value_or("(unset)");
  }
}

}  // namespace
}  // namespace tolvane_lib::shell
