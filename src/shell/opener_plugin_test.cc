/*
 * Runs OpenerPlugin against a launcher that records URLs instead of opening them, to check which
 * requests reach it and how its failures are reported.
 */
#include "shell/opener_plugin.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tolvane_lib::shell {
namespace {

using nlohmann::json;

// Calls done before launch returns, with the text in failure when one is set. The URL is recorded
// in both cases, so a failed launch still counts as launched.
class FakeLauncher : public UriLauncher {
 public:
  void launch(const std::string& url, Done done) override {
    launched.push_back(url);
    if (failure) {
      done(unexpected(*failure));
    } else {
      done(Unit{});
    }
  }
  std::vector<std::string> launched;
  std::optional<std::string> failure;
};

// Reads the answer as soon as handle returns, so it suits only launchers that finish
// synchronously.
Reply call(OpenerPlugin& plugin, const std::string& command, const json& args) {
  std::optional<Reply> got;
  plugin.handle(command, args, [&](Reply r) { got = std::move(r); });
  EXPECT_TRUE(got.has_value()) << "the plugin must answer";
  return got.value_or(Reply{});
}

TEST(OpenerPlugin, OnlyBrowserUrlsReachTheLauncher) {
  struct Case {
    json args;
    bool ok;
    std::string body_mentions;
  };
  // The last field is a piece of text to find in the reply body, so a refusal must also give the
  // right reason.
  const Case cases[] = {
      {{{"url", "https://github.com/acme/app/pull/7"}}, true, "null"},
      {{{"url", "HTTP://example.org/"}}, true, "null"},
      {{{"url", "file:///etc/passwd"}}, false, "file:"},
      {{{"url", "/etc/passwd"}}, false, "absolute URL"},
      {{{"url", "javascript:alert(1)"}}, false, "javascript:"},
      {{{"url", " https://example.org"}}, false, "whitespace"},
      {{{"url", ""}}, false, "empty"},
      {{{"url", 42}}, false, "`url`"},
      {json::object(), false, "`url`"},
      {json::array(), false, "`url`"},
  };
  for (const Case& c : cases) {
    auto launcher = std::make_shared<FakeLauncher>();
    OpenerPlugin plugin(launcher);
    Reply r = call(plugin, "open", c.args);
    EXPECT_EQ(r.ok, c.ok) << c.args.dump() << " → " << r.body;
    EXPECT_NE(r.body.find(c.body_mentions), std::string::npos) << c.args.dump() << " → " << r.body;
    if (c.ok) {
      EXPECT_EQ(launcher->launched, std::vector<std::string>{c.args["url"].get<std::string>()});
    } else {
      EXPECT_TRUE(launcher->launched.empty()) << c.args.dump();
      EXPECT_TRUE(json::parse(r.body).is_string()) << r.body;
    }
  }
}

TEST(OpenerPlugin, ALaunchFailureIsReported) {
  auto launcher = std::make_shared<FakeLauncher>();
  launcher->failure = "Operation not supported";
  OpenerPlugin plugin(launcher);
  Reply r = call(plugin, "open", {{"url", "https://example.org"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(json::parse(r.body), "Cannot open URL: Operation not supported");

  Reply unknown = call(plugin, "open_path", {{"path", "/tmp"}});
  EXPECT_FALSE(unknown.ok);
  // Still the one launch from the first call: the unknown command is refused by name before its
  // arguments are read.
  EXPECT_EQ(launcher->launched.size(), 1u);
}

}  // namespace
}  // namespace tolvane_lib::shell
