/*
 * Runs the AI commands in two layers. The functions ending in `_with` check a request, read the
 * provider's key from the keychain they are given and hand both to a provider, so they can run
 * against substitutes. The commands taking an `AppHandle` wait for the settings store to open,
 * build a system keychain and, where a request goes out, a live Gemini provider, then call the
 * matching `_with` function. Errors travel back unchanged as `Result` values, and no state is kept
 * here between calls.
 */
#include "ai/ai.h"

#include "ai/channel_sink.h"
#include "ai/live_http_client.h"
#include "base/ascii.h"

namespace tolvane_lib::ai {

using provider::BatchSuggestRequest;
using provider::Intent;
using provider::SuggestRequest;

namespace {

// Shared by the single and the batch checks, so both report missing languages with the same text.
AppError languages_missing() {
  return AppError::unexpected("AI request must specify source and target languages.");
}

/// Runs `work` once the settings store has opened; the store itself is not used.
template <class Work>
auto after_store_opens(AppHandle& app, Work work) -> decltype(work()) {
  // `work` is captured by reference and lives only as long as this call, so it has to run before
  // `with_settings_store` returns.
  return with_settings_store(app, [&](std::shared_ptr<KvStore>) { return work(); });
}

// Each call gets its own provider, which owns its HTTP client; nothing is shared between commands.
gemini::GeminiProvider live_provider() {
  return gemini::GeminiProvider(std::make_unique<gemini::LiveHttpClient>());
}

}  // namespace

Result<std::string> ai_suggest_with(secrets::Keychain& keychain, provider::Provider& provider,
                                    const SuggestRequest& request) {
  // The provider name comes first: a request with provider "x" and no source language is reported
  // as an unknown provider.
  if (auto ok = check_provider(request.provider); !ok) return unexpected(std::move(ok).error());
  // Only an empty code is refused; a code of one space passes, as nothing is trimmed here.
  if (request.source_lang.empty() || request.target_lang.empty()) {
    return unexpected(languages_missing());
  }
  if (request.source_text.empty()) {
    return unexpected(AppError::unexpected("AI request must include source text."));
  }
  // An absent instruction becomes "" and so fails like a blank one: "  \n" trims to nothing. Other
  // intents, or none, skip this check.
  if (request.intent == Intent::Custom &&
      ascii::trim(request.custom_instruction.value_or("")).empty()) {
    return unexpected(AppError::unexpected("Custom prompt requires an instruction."));
  }
  // The key is read last, so a request refused above leaves the keychain untouched.
  auto key = read_provider_key(request.provider, keychain);
  if (!key) return unexpected(std::move(key).error());
  return provider.suggest(*key, request);
}

Result<std::vector<std::string>> ai_suggest_batch_with(secrets::Keychain& keychain,
                                                       provider::Provider& provider,
                                                       const BatchSuggestRequest& request) {
  if (auto ok = check_provider(request.provider); !ok) return unexpected(std::move(ok).error());
  if (request.source_lang.empty() || request.target_lang.empty()) {
    return unexpected(languages_missing());
  }
  // This follows the language check, so an empty batch without a target language is still an
  // error.
  if (request.items.empty()) return std::vector<std::string>{};
  // One item without text refuses the whole batch before anything is sent.
  for (const auto& item : request.items) {
    if (item.source_text.empty()) {
      return unexpected(AppError::unexpected("AI batch request items must include source text."));
    }
  }
  auto key = read_provider_key(request.provider, keychain);
  if (!key) return unexpected(std::move(key).error());
  // The number of returned texts is not compared with the number of items; the caller has to do
  // that.
  return provider.suggest_batch(*key, request);
}

Result<Unit> ai_test_connection_with(secrets::Keychain& keychain,
                                     std::unique_ptr<gemini::HttpClient> http,
                                     const std::string& provider) {
  gemini::GeminiProvider gemini(std::move(http));
  if (auto ok = check_provider(provider); !ok) return unexpected(std::move(ok).error());
  // These values pass every check in `ai_suggest_with`, and the intent stays unset so no
  // instruction is needed. What can still fail is the key or the provider's call.
  SuggestRequest request;
  request.provider = provider;
  request.source_lang = "en";
  request.target_lang = "en";
  request.source_text = "hello";
  request.key_path = "test";
  request.namespace_ = "test";
  auto reply = ai_suggest_with(keychain, gemini, request);
  if (!reply) return unexpected(std::move(reply).error());
  return Unit{};
}

Result<bool> has_ai_key(AppHandle& app, const std::string& provider) {
  return after_store_opens(app, [&] {
    // Created inside the callback, so a store that fails to open ends the command before the
    // keychain is used.
    secrets::SystemKeychain keychain;
    return has_ai_key_with(provider, keychain);
  });
}

Result<Unit> set_ai_key(AppHandle& app, const std::string& provider, const std::string& key) {
  return after_store_opens(app, [&] {
    secrets::SystemKeychain keychain;
    return set_ai_key_with(provider, key, keychain);
  });
}

Result<Unit> clear_ai_key(AppHandle& app, const std::string& provider) {
  return after_store_opens(app, [&] {
    secrets::SystemKeychain keychain;
    return clear_ai_key_with(provider, keychain);
  });
}

Result<Unit> ai_test_connection(AppHandle& app, const std::string& provider) {
  return after_store_opens(app, [&] {
    secrets::SystemKeychain keychain;
    return ai_test_connection_with(keychain, std::make_unique<gemini::LiveHttpClient>(), provider);
  });
}

Result<provider::SuggestResponse> ai_suggest(AppHandle& app, const SuggestRequest& req) {
  // The return type is spelled out because the two returns, an error wrapper and a response, have
  // different types and could not be deduced.
  return after_store_opens(app, [&]() -> Result<provider::SuggestResponse> {
    secrets::SystemKeychain keychain;
    auto gemini = live_provider();
    auto text = ai_suggest_with(keychain, gemini, req);
    if (!text) return unexpected(std::move(text).error());
    return provider::SuggestResponse{std::move(*text)};
  });
}

Result<provider::BatchSuggestResponse> ai_suggest_batch(AppHandle& app,
                                                        const BatchSuggestRequest& req) {
  return after_store_opens(app, [&]() -> Result<provider::BatchSuggestResponse> {
    secrets::SystemKeychain keychain;
    auto gemini = live_provider();
    auto texts = ai_suggest_batch_with(keychain, gemini, req);
    if (!texts) return unexpected(std::move(texts).error());
    return provider::BatchSuggestResponse{std::move(*texts)};
  });
}

Result<chat::ChatResponse> ai_chat(AppHandle& app, const chat::ChatRequest& req,
                                   ChannelId on_event) {
  return after_store_opens(app, [&] {
    secrets::SystemKeychain keychain;
    auto gemini = live_provider();
    // The sink, keychain and provider are locals lent to `ai_chat_with`, so none of them may be
    // used after it returns. The request goes on without a check here.
    chat::ChannelSink sink(app.channel(on_event.id));
    return chat::ai_chat_with(keychain, gemini, req, sink);
  });
}

}  // namespace tolvane_lib::ai
