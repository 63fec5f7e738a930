/*
 * Tests the request checks, the key lookup and the JSON readers behind the AI commands. Most calls
 * go through the `_with` functions with a fake keychain and a provider that records the keys it
 * receives, so a test can tell how far a request got: refused by a check, stopped at the key, or
 * handed to the provider. One test sends a request through the live HTTP client to a local fake
 * server. The readers are tested alone, on parsed JSON.
 */
#include "ai/ai.h"

#include <gtest/gtest.h>

#include "ai/live_http_client.h"
#include "support/error_message.h"
#include "support/fake_gemini.h"
#include "support/fake_keychain.h"

namespace tolvane_lib::ai {
namespace {

using provider::BatchSuggestRequest;
using provider::Intent;
using provider::SuggestRequest;
using tolvane_tests::FakeKeychain;
using tolvane_tests::unexpected_message;

/// Counts calls and answers with fixed texts.
struct CountingProvider : provider::Provider {
  Result<std::string> suggest(const std::string& key, const SuggestRequest&) override {
    keys.push_back(key);
    return std::string("s");
  }
  // Gives three texts whatever the batch holds, which lets a test see that a wrong count is passed
  // through.
  Result<std::vector<std::string>> suggest_batch(const std::string& key, const BatchSuggestRequest&) override {
    keys.push_back(key);
    return std::vector<std::string>{"a", "b", "c"};
  }
  Result<chat::ChatResponse> chat(const std::string&, const chat::ChatRequest&, chat::ChatEventSink&) override {
    return chat::ChatResponse{};
  }
  // One entry for each `suggest` or `suggest_batch` call, in order; empty means neither was
  // reached. `chat` adds nothing.
  std::vector<std::string> keys;
};

// A request that passes every check, so a test case only has to spoil what it is about.
SuggestRequest single() {
  SuggestRequest r;
  r.provider = "gemini";
  r.source_lang = "en";
  r.target_lang = "fr";
  r.source_text = "Hi";
  r.key_path = "k";
  r.namespace_ = "n";
  return r;
}

TEST(AiSuggest, ChecksInOrderBeforeTheKey) {
  struct Case {
    std::string name;
    std::function<void(SuggestRequest&)> change;
    std::string error;
  };
  // The first two cases break two rules at once to pin the order: provider "x" with an empty
  // source language must report the provider, and an empty target language with an empty text must
  // report the languages.
  const std::vector<Case> cases = {
      {"provider first", [](SuggestRequest& r) { r.provider = "x"; r.source_lang = ""; }, "Unknown AI provider: x"},
      {"languages", [](SuggestRequest& r) { r.target_lang = ""; r.source_text = ""; }, "AI request must specify source and target languages."},
      {"source text", [](SuggestRequest& r) { r.source_text = ""; }, "AI request must include source text."},
      {"blank instruction", [](SuggestRequest& r) { r.intent = Intent::Custom; r.custom_instruction = "  \n"; }, "Custom prompt requires an instruction."},
      {"absent instruction", [](SuggestRequest& r) { r.intent = Intent::Custom; }, "Custom prompt requires an instruction."},
      {"no key", [](SuggestRequest&) {}, "AI key not configured. Open Settings to add one."},
  };
  for (const Case& c : cases) {
    // Fresh fakes for each case, so the call count below belongs to that case alone.
    FakeKeychain keychain;
    CountingProvider provider;
    SuggestRequest r = single();
    c.change(r);
    auto result = ai_suggest_with(keychain, provider, r);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(unexpected_message(result.error()), c.error) << c.name;
    // The "no key" case passes the checks and makes one lookup, which finds nothing; the other
    // cases must fail with no lookup at all.
    EXPECT_EQ(keychain.calls, c.name == "no key" ? 1 : 0) << c.name;
    EXPECT_TRUE(provider.keys.empty());
  }
  FakeKeychain keychain;
  // The pair under which the key for provider "gemini" is looked up; a change to either part would
  // make stored keys unreachable.
  keychain.items[{"tolvane", "ai-provider-gemini"}] = "key";
  CountingProvider provider;
  SuggestRequest spaces = single();
  spaces.source_lang = " ";  // a code of spaces passes: no trimming
  ASSERT_TRUE(ai_suggest_with(keychain, provider, spaces));
  EXPECT_EQ(provider.keys, std::vector<std::string>{"key"});
}

// All the steps share one keychain and one request changed in place, so their order matters: the
// key is stored only after the count of zero lookups has been checked.
TEST(AiSuggestBatch, EmptyBatchAnswersWithoutAKeyAndItemsAreCheckedFirst) {
  FakeKeychain keychain;
  CountingProvider provider;
  BatchSuggestRequest r{"gemini", "en", "fr", {}, {}, {}, {}, {}};
  auto empty = ai_suggest_batch_with(keychain, provider, r);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(keychain.calls, 0);

  // The batch is still empty here, which shows that the language check comes before the early
  // answer for empty batches.
  r.target_lang = "";
  EXPECT_EQ(unexpected_message(ai_suggest_batch_with(keychain, provider, r).error()),
            "AI request must specify source and target languages.");
  r.target_lang = "fr";
  // The first item is valid and the second has no text, so the check must look past the first
  // item.
  r.items = {{"One", {}, "a", "n", {}}, {"", {}, "b", "n", {}}};
  EXPECT_EQ(unexpected_message(ai_suggest_batch_with(keychain, provider, r).error()),
            "AI batch request items must include source text.");
  EXPECT_EQ(keychain.calls, 0);

  keychain.items[{"tolvane", "ai-provider-gemini"}] = "key";
  r.items[1].source_text = "Two";
  auto texts = ai_suggest_batch_with(keychain, provider, r);
  ASSERT_TRUE(texts);
  // Two items went in and three texts came out, and the call still succeeds.
  EXPECT_EQ(texts->size(), 3u) << "the count is the interface's to check";
}

// The successful exchange uses `ai_suggest_with`, because `ai_test_connection_with` builds its own
// provider and takes no host. That function is called here only with a provider name it refuses.
TEST(AiTestConnection, SendsTheFixedHelloThroughTheClient) {
  tolvane_tests::FakeGemini fake;
  // The answer must be queued before the request is made: status 200 and a single body holding the
  // text.
  fake.push(tolvane_tests::FakeAnswer{200, {}, {{tolvane_tests::FakeGemini::text_body("hello"), {}}}, {}});
  FakeKeychain keychain;
  keychain.items[{"tolvane", "ai-provider-gemini"}] = "key";
  // The provider object targets the configured host; the fake is reached through a host override.
  gemini::GeminiProvider gemini(std::make_unique<gemini::LiveHttpClient>(fake.ca_file().string()), fake.host());
  SuggestRequest hello = single();
  auto r = ai_suggest_with(keychain, gemini, hello);
  ASSERT_TRUE(r) << unexpected_message(r.error());
  // Exactly one request shows that a successful answer is not followed by a second call.
  ASSERT_EQ(fake.requests().size(), 1u);

  // Provider names are case-sensitive: "Gemini" is refused where "gemini" passes, so this live
  // client sends nothing.
  auto unknown = ai_test_connection_with(keychain, std::make_unique<gemini::LiveHttpClient>(), "Gemini");
  EXPECT_EQ(unexpected_message(unknown.error()), "Unknown AI provider: Gemini");
}

TEST(AiRequests, ReadersAcceptObjectsAndArrays) {
  // The unknown field `extra` is ignored, and a null `variantSuffix` reads as absent.
  auto from_object = provider::read_suggest_request(nlohmann::json::parse(
      R"({"provider":"gemini","sourceLang":"en","targetLang":"fr","sourceText":"s","keyPath":"k","namespace":"n","intent":"shorten","extra":1,"variantSuffix":null})"));
  ASSERT_TRUE(from_object) << from_object.error();
  EXPECT_EQ(from_object->intent, Intent::Shorten);
  EXPECT_EQ(from_object->variant_suffix, std::nullopt);
  // In an array the position decides the field, with null for an absent optional one: the tenth
  // element, "k", becomes the key path. Reordering the fields would break such callers.
  auto from_array = provider::read_suggest_request(nlohmann::json::parse(
      R"(["gemini","en","fr",null,null,"s",null,null,null,"k","n"])"));
  ASSERT_TRUE(from_array) << from_array.error();
  EXPECT_EQ(from_array->key_path, "k");
  EXPECT_EQ(from_array->intent, std::nullopt);

  struct Case {
    const char* json;
    const char* error;
  };
  // Reading stops at the first problem. The first object lacks several fields but only
  // `sourceLang` is named, and a number as provider is reported ahead of the fields missing after
  // it.
  for (const Case& c : {Case{R"({"provider":"gemini"})", "missing field `sourceLang`"},
                        Case{R"({"provider":"gemini","sourceLang":"en","targetLang":"fr","sourceText":"s","keyPath":"k","namespace":"n","intent":"poem"})",
                             "unknown variant `poem`, expected one of `translate`, `rephrase`, `shorten`, `custom`"},
                        Case{R"({"provider":1})", "invalid type: integer `1`, expected a string"},
                        Case{R"("text")", "invalid type: string \"text\", expected struct SuggestRequest"}}) {
    auto r = provider::read_suggest_request(nlohmann::json::parse(c.json));
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error(), c.error);
  }
  auto batch = provider::read_batch_request(nlohmann::json::parse(
      R"({"provider":"gemini","sourceLang":"en","targetLang":"fr","items":[{"sourceText":"a","keyPath":"k","namespace":"n"}]})"));
  ASSERT_TRUE(batch) << batch.error();
  EXPECT_EQ(batch->items.size(), 1u);
  // Leaving out `items` is an error in the reader, unlike an empty list given to
  // `ai_suggest_batch_with`, which succeeds.
  EXPECT_FALSE(provider::read_batch_request(nlohmann::json::parse(R"({"provider":"gemini","sourceLang":"en","targetLang":"fr"})")));
}

}  // namespace
}  // namespace tolvane_lib::ai
