#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/expected.h"
#include "core/app_error.h"

namespace tolvane_lib {
class AppHandle;
class KvStore;
}

namespace tolvane_lib::local_config {

/// The store key that holds every repository's local configuration.
inline constexpr const char* kStoreKey = "translationsConfigs";

/// The store steps the local-configuration operations need.
class StoreOps {
 public:
  virtual ~StoreOps() = default;
  virtual std::optional<nlohmann::json> get(const std::string& key) = 0;
  virtual void set(const std::string& key, nlohmann::json value) = 0;
  /// Writes the store file; the store's error text on failure.
  virtual Expected<Unit, std::string> save() = 0;
};

/// StoreOps over an open key-value store.
class KvStoreOps : public StoreOps {
 public:
  explicit KvStoreOps(KvStore& store) : store_(store) {}
  std::optional<nlohmann::json> get(const std::string& key) override;
  void set(const std::string& key, nlohmann::json value) override;
  Expected<Unit, std::string> save() override;

 private:
  KvStore& store_;
};

/// Makes the store key of a repository path.
using KeyFn = std::function<std::string(const std::string&)>;

/// The canonical absolute path of an existing folder (links resolved, invalid UTF-8 replaced),
/// or the given text unchanged when it cannot be made canonical.
std::string canonicalize_repo_path(const std::string& repo_path);

/// The stored configuration as compact JSON with sorted keys; `local_config_missing` when absent.
Result<std::string> read_local_translations_config_with(const std::string& repo_path,
                                                        const KeyFn& key, StoreOps& store);

/// Parses `raw` as JSON and stores it under the repository's key, then saves the store.
Result<Unit> write_local_translations_config_with(const std::string& repo_path,
                                                  const std::string& raw, const KeyFn& key,
                                                  StoreOps& store);

/// Removes the repository's entry and saves; nothing is set or saved when there is none.
Result<Unit> delete_local_translations_config_with(const std::string& repo_path, const KeyFn& key,
                                                   StoreOps& store);

// The commands: the operations above on the shared settings store, held locked so that a
// read-change-save cannot interleave with another writer's, keyed by canonicalize_repo_path.
Result<std::string> read_local_translations_config(AppHandle& app, const std::string& repo_path);
Result<Unit> write_local_translations_config(AppHandle& app, const std::string& repo_path,
                                             const std::string& raw);
Result<Unit> delete_local_translations_config(AppHandle& app, const std::string& repo_path);

/// Removes the entry under `key` exactly as given, without saving (part of a larger change).
void remove_entry(const std::string& key, StoreOps& store);

/// The reader's description of a JSON syntax error, ending in " at line L column C".
std::string describe_parse_error(const std::string& text, const nlohmann::json::parse_error& error);

}  // namespace tolvane_lib::local_config
