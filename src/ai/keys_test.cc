/*
 * Runs the key functions against an in-memory fake keychain and compares stored items, results and
 * error texts. Most tests loop over a small table and build a new FakeKeychain for each case, so
 * nothing carries over from one case to the next. Besides the results, they check that refused
 * input makes no keychain call.
 */
#include "ai/keys.h"

#include <gtest/gtest.h>

#include "support/error_message.h"
#include "support/fake_keychain.h"

namespace tolvane_lib::ai {
namespace {

using tolvane_tests::FakeKeychain;
using tolvane_tests::unexpected_message;

// Service and account are spelled out rather than built from kKeychainService and key_account, so
// a change to either, which would leave stored keys unfound, fails these tests.
const std::pair<std::string, std::string> kItem{"tolvane", "ai-provider-gemini"};

TEST(AiKeys, SetStoresTheTrimmedKeyAndHasSeesIt) {
  struct Case {
    std::string typed;
    std::string stored;
  };
  // The third case shows that a space inside a key is kept: trimming touches the ends alone, and a
  // space is not a control character.
  for (const Case& c : {Case{"  abc123  ", "abc123"}, Case{"\nabc\t\n", "abc"},
                        Case{"a b", "a b"}}) {
    FakeKeychain keychain;
    ASSERT_TRUE(set_ai_key_with("gemini", c.typed, keychain));
    EXPECT_EQ(keychain.items[kItem], c.stored);
    auto has = has_ai_key_with("gemini", keychain);
    ASSERT_TRUE(has);
    EXPECT_TRUE(*has);
  }
}

TEST(AiKeys, RefusedKeysLeaveTheStoredOneAsItWas) {
  struct Case {
    std::string key;
    std::string error;
  };
  // The literal for the 0x01 case is split in two because a hex escape takes every hex digit that
  // follows: written in one piece, "\x01c" would be the single byte 0x1c. 0x7f is tested apart
  // since it lies outside the range below 0x20.
  for (const Case& c : {Case{"  \n\t ", "AI key must not be empty."},
                        Case{"", "AI key must not be empty."},
                        Case{"abc\r\nX-Other: 1", "AI key must not contain line breaks or control characters."},
                        Case{"ab\x01" "c", "AI key must not contain line breaks or control characters."},
                        Case{"ab\x7f", "AI key must not contain line breaks or control characters."}}) {
    FakeKeychain keychain;
    keychain.items[kItem] = "old";
    auto r = set_ai_key_with("gemini", c.key, keychain);
    ASSERT_FALSE(r) << c.key;
    EXPECT_EQ(unexpected_message(r.error()), c.error);
    EXPECT_EQ(keychain.items[kItem], "old");
    // Zero calls is stricter than an unchanged item: it also rules out writing the bad key and
    // then restoring the old one.
    EXPECT_EQ(keychain.calls, 0) << "the store is not touched";
  }
}

TEST(AiKeys, ProviderIsCheckedExactlyBeforeTheStore) {
  // These differ from "gemini" by case, by a leading space, or altogether; the provider name is
  // not trimmed as a key is.
  for (const std::string provider : {"Gemini", " gemini", "openai", ""}) {
    FakeKeychain keychain;
    auto has = has_ai_key_with(provider, keychain);
    auto set = set_ai_key_with(provider, "k", keychain);
    auto clear = clear_ai_key_with(provider, keychain);
    ASSERT_FALSE(has);
    ASSERT_FALSE(set);
    ASSERT_FALSE(clear);
    for (const AppError& e : {has.error(), set.error(), clear.error()}) {
      EXPECT_EQ(unexpected_message(e), "Unknown AI provider: " + provider);
    }
    EXPECT_EQ(keychain.calls, 0);
  }
}

TEST(AiKeys, ClearWithoutAKeySucceedsAndHasIsFalse) {
  FakeKeychain keychain;
  // The first call finds no item and the second finds one; both must succeed.
  ASSERT_TRUE(clear_ai_key_with("gemini", keychain));
  keychain.items[kItem] = "k";
  ASSERT_TRUE(clear_ai_key_with("gemini", keychain));
  auto has = has_ai_key_with("gemini", keychain);
  ASSERT_TRUE(has);
  EXPECT_FALSE(*has);
}

TEST(AiKeys, HasIsTrueWhateverTheSecret) {
  FakeKeychain keychain;
  // An empty secret still counts as an item here, although read_provider_key reports the same
  // state as not configured.
  keychain.items[kItem] = "";
  auto has = has_ai_key_with("gemini", keychain);
  ASSERT_TRUE(has);
  EXPECT_TRUE(*has);
}

TEST(AiKeys, ReadProviderKey) {
  struct Case {
    // A nullopt in stored means no item at all, unlike a blank one; a nullopt in key means that
    // error is expected instead.
    std::optional<std::string> stored;
    std::optional<std::string> key;
    std::string error;
  };
  for (const Case& c : {Case{std::nullopt, std::nullopt, "AI key not configured. Open Settings to add one."},
                        Case{"   ", std::nullopt, "AI key not configured. Open Settings to add one."},
                        Case{" k1 ", "k1", ""},
                        Case{"k\n2", std::nullopt, "Invalid API key. Update it in Settings."}}) {
    FakeKeychain keychain;
    if (c.stored) keychain.items[kItem] = *c.stored;
    auto key = read_provider_key("gemini", keychain);
    if (c.key) {
      ASSERT_TRUE(key);
      EXPECT_EQ(*key, *c.key);
    } else {
      ASSERT_FALSE(key);
      EXPECT_EQ(unexpected_message(key.error()), c.error);
    }
  }
}

TEST(AiKeys, KeychainFailuresPassThroughUnchanged) {
  FakeKeychain keychain;
  // The whole error is compared, not just its text, so wrapping or rewording it in any of the four
  // functions would fail.
  keychain.failure = AppError::unexpected("keyring read failed: boom");
  EXPECT_EQ(has_ai_key_with("gemini", keychain).error(), *keychain.failure);
  EXPECT_EQ(set_ai_key_with("gemini", "k", keychain).error(), *keychain.failure);
  EXPECT_EQ(clear_ai_key_with("gemini", keychain).error(), *keychain.failure);
  EXPECT_EQ(read_provider_key("gemini", keychain).error(), *keychain.failure);
}

}  // namespace
}  // namespace tolvane_lib::ai
