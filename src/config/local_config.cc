/*
 * Keeps one JSON configuration per repository, all in a single object under one key of the
 * settings store. The public commands lock the store, wrap it as StoreOps and pass it to the
 * `_with` functions, which do the work on any StoreOps and with any key function. A change reads
 * the whole object, alters its own copy, sets it back and then saves; without the lock, two such
 * changes could lose one of the entries.
 */
#include "config/local_config.h"

#include <filesystem>
#include <system_error>

#include "base/json_depth.h"
#include "base/utf8.h"
#include "core/app_handle.h"
#include "core/kv_store.h"

namespace tolvane_lib::local_config {

// The adapter holds a reference, so the store must outlive it.
std::optional<nlohmann::json> KvStoreOps::get(const std::string& key) { return store_.get(key); }

void KvStoreOps::set(const std::string& key, nlohmann::json value) { store_.set(key, std::move(value)); }

Expected<Unit, std::string> KvStoreOps::save() { return store_.save(); }

std::string canonicalize_repo_path(const std::string& repo_path) {
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::canonical(repo_path, ec);
  // A link to a folder that is gone keeps its own text as the key, so it no longer finds an entry
  // stored under the target's path.
  if (ec) return repo_path;
  // The key becomes a JSON object key, and the JSON writer throws on invalid UTF-8.
  return utf8::decode_lossy(canonical.native());
}

namespace {

/// The settings file holds a configuration under its top object and the map of configurations, and
/// is itself read with the general depth limit: anything deeper would lock the store at the next start.
constexpr std::size_t kMaxConfigDepth = json_depth::kMaxDepth - 2;

/// " at line L column C" of the byte at `offset` in `text`.
std::string position_text(const std::string& text, std::size_t offset) {
  std::size_t end = std::min<std::size_t>(offset, text.size());
  std::size_t line = 1, column = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(column + 1);
}

}  // namespace

std::string describe_parse_error(const std::string& text, const nlohmann::json::parse_error& error) {
  // The library's message reads "[json.exception.parse_error.101] parse error at line 1,
  // column 2: <description>"; keep the description and place the position at the end.
  std::string what = error.what();
  // Stays the full message when no ": " is found. Only the first one is cut at, so later colons
  // remain in the description.
  std::string description = what;
  if (auto colon = what.find(": "); colon != std::string::npos) description = what.substr(colon + 2);
  // The library counts bytes from 1 and the position from 0; the test for 0 keeps the unsigned
  // subtraction from wrapping.
  return description + position_text(text, error.byte == 0 ? 0 : error.byte - 1);
}

Result<std::string> read_local_translations_config_with(const std::string& repo_path,
                                                        const KeyFn& key_of, StoreOps& store) {
  std::string key = key_of(repo_path);
  std::optional<nlohmann::json> all = store.get(kStoreKey);
  // A value that is not an object is reported like a missing one.
  if (!all || !all->is_object()) return unexpected(AppError::local_config_missing(key));
  auto entry = all->find(key);
  if (entry == all->end()) return unexpected(AppError::local_config_missing(key));
  try {
    // nlohmann::json keeps object members in byte order at every depth.
    return entry->dump();
  } catch (const nlohmann::json::exception& e) {
    // Writing JSON throws when a stored string is not valid UTF-8.
    return unexpected(AppError::io(key, std::string("serialize stored config: ") + e.what()));
  }
}

Result<Unit> write_local_translations_config_with(const std::string& repo_path,
                                                  const std::string& raw, const KeyFn& key_of,
                                                  StoreOps& store) {
  std::string key = key_of(repo_path);
  // The stored value is copied and written recursively: a deeper one would end the process.
  if (auto at = json_depth::too_deep_at(raw, kMaxConfigDepth)) {
    return unexpected(AppError::io(
        key, "parse config body: " + json_depth::too_deep_message(kMaxConfigDepth) + position_text(raw, *at)));
  }
  nlohmann::json value;
  try {
    // Parsing comes before the store is touched, so a bad body changes nothing.
    value = nlohmann::json::parse(raw);
  } catch (const nlohmann::json::parse_error& e) {
    return unexpected(AppError::io(key, "parse config body: " + describe_parse_error(raw, e)));
  }
  std::optional<nlohmann::json> all = store.get(kStoreKey);
  // A value that is not an object is replaced by a fresh one; otherwise the indexing by key below
  // would throw.
  nlohmann::json configs = all && all->is_object() ? std::move(*all) : nlohmann::json::object();
  configs[key] = std::move(value);
  store.set(kStoreKey, std::move(configs));
  auto saved = store.save();
  // The new value was set before the save, so it stays in the store's memory when the save fails.
  if (!saved) return unexpected(AppError::io("settings.json", "save settings store: " + saved.error()));
  return Unit{};
}

void remove_entry(const std::string& key, StoreOps& store) {
  std::optional<nlohmann::json> all = store.get(kStoreKey);
  if (!all || !all->is_object() || !all->contains(key)) return;
  all->erase(key);
  store.set(kStoreKey, std::move(*all));
}

Result<Unit> delete_local_translations_config_with(const std::string& repo_path, const KeyFn& key_of,
                                                   StoreOps& store) {
  std::string key = key_of(repo_path);
  std::optional<nlohmann::json> all = store.get(kStoreKey);
  // remove_entry makes the same test but reports nothing back, so it is repeated here to skip the
  // save when there is no entry.
  if (!all || !all->is_object() || !all->contains(key)) return Unit{};
  remove_entry(key, store);
  auto saved = store.save();
  if (!saved) return unexpected(AppError::io("settings.json", "save settings store: " + saved.error()));
  return Unit{};
}

namespace {

/// Runs `work` with the shared settings store held locked.
template <class Work>
auto with_locked_settings(AppHandle& app, Work work) -> std::invoke_result_t<Work, StoreOps&> {
  return with_settings_store(app, [&](std::shared_ptr<KvStore> store) {
    return store->with_lock([&](KvStore& locked) {
      // Lives only for this callback, so `work` must not keep the reference it is given.
      KvStoreOps ops(locked);
      return work(static_cast<StoreOps&>(ops));
    });
  });
}

}  // namespace

Result<std::string> read_local_translations_config(AppHandle& app, const std::string& repo_path) {
  return with_locked_settings(app, [&](StoreOps& store) {
    return read_local_translations_config_with(repo_path, canonicalize_repo_path, store);
  });
}

Result<Unit> write_local_translations_config(AppHandle& app, const std::string& repo_path,
                                             const std::string& raw) {
  return with_locked_settings(app, [&](StoreOps& store) {
    return write_local_translations_config_with(repo_path, raw, canonicalize_repo_path, store);
  });
}

// A repository whose folder is gone can still be deleted by its canonical path, because the key
// then falls back to the text as given.
Result<Unit> delete_local_translations_config(AppHandle& app, const std::string& repo_path) {
  return with_locked_settings(app, [&](StoreOps& store) {
    return delete_local_translations_config_with(repo_path, canonicalize_repo_path, store);
  });
}

}  // namespace tolvane_lib::local_config
