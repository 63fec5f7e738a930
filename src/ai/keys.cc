/*
 * Keeps an AI provider's API key in a keychain handed in by the caller. Storing, looking up and
 * deleting run check_provider first, so an unknown provider is refused before the keychain is
 * called; read_provider_key goes straight to the keychain. An error from the keychain is passed on
 * as it came.
 */
#include "ai/keys.h"

#include <algorithm>

#include "base/ascii.h"

namespace tolvane_lib::ai {

namespace {

bool has_control_character(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is -61 and would count as below 0x20; the
    // cast makes it 195.
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

}  // namespace

std::string key_account(const std::string& provider) { return "ai-provider-" + provider; }

Result<Unit> check_provider(const std::string& provider) {
  if (provider != "gemini") {
    return unexpected(AppError::unexpected("Unknown AI provider: " + provider));
  }
  return Unit{};
}

Result<bool> has_ai_key_with(const std::string& provider, secrets::Keychain& keychain) {
  if (auto ok = check_provider(provider); !ok) return unexpected(std::move(ok).error());
  auto secret = keychain.get(kKeychainService, key_account(provider));
  if (!secret) return unexpected(std::move(secret).error());
  return secret->has_value();
}

Result<Unit> set_ai_key_with(const std::string& provider, const std::string& key,
                             secrets::Keychain& keychain) {
  if (auto ok = check_provider(provider); !ok) return unexpected(std::move(ok).error());
  // Trimming comes before both checks, so a pasted "\nabc\t\n" is accepted as "abc" while a line
  // break inside the key is refused.
  std::string trimmed(ascii::trim(key));
  if (trimmed.empty()) return unexpected(AppError::unexpected("AI key must not be empty."));
  if (has_control_character(trimmed)) {
    return unexpected(
        AppError::unexpected("AI key must not contain line breaks or control characters."));
  }
  return keychain.set(kKeychainService, key_account(provider), trimmed);
}

Result<Unit> clear_ai_key_with(const std::string& provider, secrets::Keychain& keychain) {
  if (auto ok = check_provider(provider); !ok) return unexpected(std::move(ok).error());
  return keychain.remove(kKeychainService, key_account(provider));
}

Result<std::string> read_provider_key(const std::string& provider, secrets::Keychain& keychain) {
  auto secret = keychain.get(kKeychainService, key_account(provider));
  if (!secret) return unexpected(std::move(secret).error());
  // No item and a blank secret both end up as an empty string here, and so share one error. The
  // secret is trimmed and checked again because an item need not have been written by
  // set_ai_key_with.
  std::string key = *secret ? std::string(ascii::trim(**secret)) : std::string();
  if (key.empty()) {
    return unexpected(AppError::unexpected("AI key not configured. Open Settings to add one."));
  }
  if (has_control_character(key)) {
    return unexpected(AppError::unexpected("Invalid API key. Update it in Settings."));
  }
  return key;
}

}  // namespace tolvane_lib::ai
