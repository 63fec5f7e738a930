#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ai/chat.h"
#include "ai/gemini.h"
#include "ai/keys.h"
#include "ai/provider.h"
#include "ai/secrets.h"
#include "core/app_handle.h"

namespace tolvane_lib::ai {

/// The checks of a single suggestion in order, then the key, then the provider's `suggest`.
Result<std::string> ai_suggest_with(secrets::Keychain& keychain, provider::Provider& provider,
                                    const provider::SuggestRequest& request);

/// The batch checks in order (an empty batch answers at once, reading no key), the key, then
/// the provider's `suggest_batch`.
Result<std::vector<std::string>> ai_suggest_batch_with(secrets::Keychain& keychain,
                                                       provider::Provider& provider,
                                                       const provider::BatchSuggestRequest& request);

/// One fixed "hello" suggestion through `http`; the reply is dropped.
Result<Unit> ai_test_connection_with(secrets::Keychain& keychain,
                                     std::unique_ptr<gemini::HttpClient> http,
                                     const std::string& provider);

// The commands: each opens the shared settings store first (its failure ends the call) and
// works with the system keychain and a new live HTTP client.
Result<bool> has_ai_key(AppHandle& app, const std::string& provider);
Result<Unit> set_ai_key(AppHandle& app, const std::string& provider, const std::string& key);
Result<Unit> clear_ai_key(AppHandle& app, const std::string& provider);
Result<Unit> ai_test_connection(AppHandle& app, const std::string& provider);
Result<provider::SuggestResponse> ai_suggest(AppHandle& app, const provider::SuggestRequest& req);
Result<provider::BatchSuggestResponse> ai_suggest_batch(AppHandle& app,
                                                        const provider::BatchSuggestRequest& req);
/// Streams the reply's events into the channel `on_event` while the call runs.
Result<chat::ChatResponse> ai_chat(AppHandle& app, const chat::ChatRequest& req,
                                   ChannelId on_event);

}  // namespace tolvane_lib::ai
