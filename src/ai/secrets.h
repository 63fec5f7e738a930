#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "base/expected.h"
#include "core/app_error.h"

namespace tolvane_lib::secrets {

/// A store of secret texts addressed by a service and an account name. Abstract so the key
/// functions run against an in-memory store in tests; the real one is SystemKeychain.
class Keychain {
 public:
  virtual ~Keychain() = default;
  /// The stored secret, or nothing when there is no item.
  virtual Result<std::optional<std::string>> get(const std::string& service,
                                                 const std::string& account) = 0;
  /// Creates the item or replaces its secret.
  virtual Result<Unit> set(const std::string& service, const std::string& account,
                           const std::string& value) = 0;
  /// Removes the item; no item is also success.
  virtual Result<Unit> remove(const std::string& service, const std::string& account) = 0;
};

/// Long enough to answer an unlock prompt, short enough that an unanswered one gives up.
inline constexpr std::chrono::milliseconds kKeychainTimeout{60000};

/// Generic-password items of the Secret Service (libsecret), attributes `service` and
/// `account`. Every failure is `unexpected` with a fixed prefix ("keyring entry init failed: ",
/// "keyring read failed: ", …) and the service's text; a call that has not finished after
/// `timeout` is cancelled and fails with its prefix and "timed out". There is no fallback: without
/// a Secret Service nothing is stored anywhere.
class SystemKeychain final : public Keychain {
 public:
  explicit SystemKeychain(std::chrono::milliseconds timeout = kKeychainTimeout)
      : timeout_(timeout) {}

  Result<std::optional<std::string>> get(const std::string& service,
                                         const std::string& account) override;
  Result<Unit> set(const std::string& service, const std::string& account,
                   const std::string& value) override;
  Result<Unit> remove(const std::string& service, const std::string& account) override;

 private:
  std::chrono::milliseconds timeout_;
};

}  // namespace tolvane_lib::secrets
