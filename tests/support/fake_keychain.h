/*
 * Stands in for the system keychain with a map keyed by service and account, which tests fill and
 * inspect directly. Every operation first counts itself, then gives back the configured failure if
 * there is one, and only then touches the map, so a failing call changes no item.
 */
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "ai/secrets.h"

namespace tolvane_tests {

/// An in-memory keychain that counts its calls and can be told to fail.
class FakeKeychain final : public tolvane_lib::secrets::Keychain {
 public:
  using Result = tolvane_lib::Result<std::optional<std::string>>;

  tolvane_lib::Result<std::optional<std::string>> get(const std::string& service,
                                                      const std::string& account) override {
    ++calls;
    if (failure) return tolvane_lib::unexpected(*failure);
    auto it = items.find({service, account});
    // A missing item is a success holding an empty optional, which callers can tell apart from a
    // failure.
    if (it == items.end()) return std::optional<std::string>{};
    return std::optional<std::string>(it->second);
  }
  tolvane_lib::Result<tolvane_lib::Unit> set(const std::string& service, const std::string& account,
                                             const std::string& value) override {
    ++calls;
    if (failure) return tolvane_lib::unexpected(*failure);
    items[{service, account}] = value;
    return tolvane_lib::Unit{};
  }
  tolvane_lib::Result<tolvane_lib::Unit> remove(const std::string& service,
                                                const std::string& account) override {
    ++calls;
    if (failure) return tolvane_lib::unexpected(*failure);
    items.erase({service, account});
    return tolvane_lib::Unit{};
  }

  std::map<std::pair<std::string, std::string>, std::string> items;
  // Stays in force for every later call until the test resets it.
  std::optional<tolvane_lib::AppError> failure;
  int calls = 0;
};

}  // namespace tolvane_tests
