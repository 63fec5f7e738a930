// SystemKeychain against a real Secret Service. Each suite runs through
// tests/support/with_secret_service.sh in the mode its name says (see CMakeLists.txt).

#include <chrono>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "ai/ai.h"
#include "ai/live_http_client.h"
#include "ai/secrets.h"
#include "support/error_message.h"
#include "support/fake_gemini.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace tolvane_lib::secrets {
namespace {

using namespace std::chrono_literals;
using tolvane_tests::unexpected_message;

/// The temporary folder the wrapper made (HOME, XDG folders); the test fails without it.
std::filesystem::path secret_home(const char* mode) {
  const char* m = std::getenv("TOLVANE_SECRET_SERVICE_MODE");
  const char* home = std::getenv("TOLVANE_SECRET_SERVICE_HOME");
  // The null checks must precede the string construction. A wrong mode also gives an empty path,
  // so a suite cannot run against the wrong kind of service.
  if (m == nullptr || home == nullptr || std::string(m) != mode) return {};
  return home;
}

constexpr const char* kKey = "AIzaTestKey-unlikely-9f2c1e";

TEST(SecretService_unlocked, KeyLifecycleThroughTheCommands) {
  auto home = secret_home("unlocked");
  ASSERT_FALSE(home.empty()) << "run through with_secret_service.sh";
  // The app's data goes in a folder apart from the wrapper's home, which is the one searched for
  // the key later.
  tolvane_tests::TempDir data;
  tolvane_tests::TestApp app(data.path());

  auto before = ai::has_ai_key(app, "gemini");
  ASSERT_TRUE(before) << unexpected_message(before.error());
  EXPECT_FALSE(*before);

  // The added spaces and line feed must be trimmed, since the stored text is compared with the
  // bare key below.
  ASSERT_TRUE(ai::set_ai_key(app, "gemini", std::string("  ") + kKey + "\n"));
  // The restart comes between writing and asking, so the answer is checked on an app that has been
  // started anew.
  app.restart();
  auto after = ai::has_ai_key(app, "gemini");
  ASSERT_TRUE(after);
  EXPECT_TRUE(*after);

  // Reading around the commands pins the service and account names under which the key is kept.
  SystemKeychain keychain;
  auto stored = keychain.get("tolvane", "ai-provider-gemini");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->value_or(""), kKey);

  // A blank key is refused and the stored one stays.
  auto blank = ai::set_ai_key(app, "gemini", " \t ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(unexpected_message(blank.error()), "AI key must not be empty.");
  EXPECT_EQ(keychain.get("tolvane", "ai-provider-gemini")->value_or(""), kKey);

  // The key is kept by the Secret Service only: no other file of the test's folders holds it.
  EXPECT_EQ(tolvane_tests::files_containing(home, kKey, {"keyrings"}),
            std::vector<std::filesystem::path>{});

  ASSERT_TRUE(ai::clear_ai_key(app, "gemini"));
  // The second call finds no item and must still succeed.
  ASSERT_TRUE(ai::clear_ai_key(app, "gemini"));
  EXPECT_FALSE(*ai::has_ai_key(app, "gemini"));
  // Provider names are case-sensitive, and an unknown one is an error rather than "no key".
  auto capital = ai::has_ai_key(app, "Gemini");
  ASSERT_FALSE(capital);
  EXPECT_EQ(unexpected_message(capital.error()), "Unknown AI provider: Gemini");
}

TEST(SecretService_unlocked, TestConnectionWithoutAKeySendsNothing) {
  ASSERT_FALSE(secret_home("unlocked").empty());
  tolvane_tests::FakeGemini fake;
  SystemKeychain keychain;
  // Succeeds with or without an item, so this test does not depend on what ran before it on the
  // same account.
  ASSERT_TRUE(keychain.remove("tolvane", "ai-provider-gemini"));
  auto http = std::make_unique<ai::gemini::LiveHttpClient>(fake.ca_file().string());
  auto r = ai::ai_test_connection_with(keychain, std::move(http), "gemini");
  ASSERT_FALSE(r);
  EXPECT_EQ(unexpected_message(r.error()), "AI key not configured. Open Settings to add one.");
  // The missing key must be noticed before any request goes out.
  EXPECT_TRUE(fake.requests().empty());
}

TEST(SecretService_no_bus, EntryInitFailsAtOnceAndNothingIsStored) {
  auto home = secret_home("no-bus");
  ASSERT_FALSE(home.empty()) << "run through with_secret_service.sh --no-bus";
  SystemKeychain keychain;
  const auto start = std::chrono::steady_clock::now();
  auto set = keychain.set("tolvane", "ai-provider-gemini", kKey);
  auto get = keychain.get("tolvane", "ai-provider-gemini");
  auto remove = keychain.remove("tolvane", "ai-provider-gemini");
  // Ten seconds cover all three calls together, far below the default limit of 60 seconds for one,
  // so they must have failed rather than timed out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  // A call that succeeded contributes a null pointer, which the assertion in the loop turns into a
  // failure.
  for (const auto* error : {set ? nullptr : &set.error(), get ? nullptr : &get.error(),
                            remove ? nullptr : &remove.error()}) {
    ASSERT_NE(error, nullptr);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(unexpected_message(*error).rfind("keyring entry init failed: ", 0), 0u)
        << unexpected_message(*error);
  }
  EXPECT_EQ(tolvane_tests::files_containing(home, kKey), std::vector<std::filesystem::path>{});
}

TEST(SecretService_locked, AnUnansweredPromptTimesOut) {
  ASSERT_FALSE(secret_home("locked").empty()) << "run through with_secret_service.sh --locked";
  SystemKeychain keychain(1500ms);
  const auto start = std::chrono::steady_clock::now();
  auto set = keychain.set("tolvane", "ai-provider-gemini", kKey);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(set);
  // The write prefix, not the entry one, shows that the service was reached before the prompt
  // blocked the call.
  EXPECT_EQ(unexpected_message(set.error()), "keyring write failed: timed out");
  // The lower bound leaves 100 ms of slack under the 1500 ms limit; the upper one shows that the
  // limit passed in is used, not the default.
  EXPECT_GE(elapsed, 1400ms);
  EXPECT_LT(elapsed, 10s);
}

}  // namespace
}  // namespace tolvane_lib::secrets
