#pragma once

#include <string>

#include "ai/secrets.h"
#include "base/expected.h"
#include "core/app_error.h"

namespace tolvane_lib::ai {

/// The keychain service under which every provider key is kept.
inline constexpr const char* kKeychainService = "tolvane";

/// "ai-provider-" followed by the provider name.
std::string key_account(const std::string& provider);

/// `unexpected` "Unknown AI provider: {provider}" unless the provider is exactly "gemini".
Result<Unit> check_provider(const std::string& provider);

/// Whether an item exists for the provider, whatever its secret.
Result<bool> has_ai_key_with(const std::string& provider, secrets::Keychain& keychain);

/// Stores the key without surrounding white space; refuses a blank key and one holding a line
/// break or another control character (it travels in a request header).
Result<Unit> set_ai_key_with(const std::string& provider, const std::string& key,
                             secrets::Keychain& keychain);

/// Deletes the provider's item; no item is success.
Result<Unit> clear_ai_key_with(const std::string& provider, secrets::Keychain& keychain);

/// The stored key, trimmed. Does not check the provider (its callers do). No item or a blank
/// secret: "AI key not configured. Open Settings to add one."; a secret with a control
/// character is never sent: "Invalid API key. Update it in Settings.".
Result<std::string> read_provider_key(const std::string& provider, secrets::Keychain& keychain);

}  // namespace tolvane_lib::ai
