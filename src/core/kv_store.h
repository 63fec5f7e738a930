#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/expected.h"

namespace tolvane_lib {

/// The file access of a store. Abstract so tests can fail reads and writes; the real
/// implementation is RealKvFs.
class KvFs {
 public:
  virtual ~KvFs() = default;
  /// The file's bytes; nullopt when it does not exist; the system's message on any other failure.
  virtual Expected<std::optional<std::string>, std::string> read(const std::filesystem::path& path) = 0;
  /// Replaces the file with `bytes` so that readers see the old or the new file, never a
  /// mixture; creates the folder when missing.
  virtual Expected<Unit, std::string> write_atomic(const std::filesystem::path& path,
                                                   const std::string& bytes) = 0;
  /// Renames the file `from` to `to`; false, with nothing changed, when `to` exists already.
  virtual Expected<bool, std::string> rename_to_new(const std::filesystem::path& from,
                                                    const std::filesystem::path& to) = 0;
};

/// The real file system: reads the regular file, and replaces it through file_access::replace
/// after creating its folder.
class RealKvFs : public KvFs {
 public:
  Expected<std::optional<std::string>, std::string> read(const std::filesystem::path& path) override;
  Expected<Unit, std::string> write_atomic(const std::filesystem::path& path,
                                           const std::string& bytes) override;
  Expected<bool, std::string> rename_to_new(const std::filesystem::path& from,
                                            const std::filesystem::path& to) override;
};

struct KvStoreOptions {
  /// The contents of a store whose file does not exist, and after `reset`.
  nlohmann::json defaults = nlohmann::json::object();
  /// Delay after the last change before the file is written by itself; zero turns it off.
  std::chrono::milliseconds autosave_delay{100};
};

/// A JSON object kept in memory and in one file. Every operation is serialised by the store's
/// own lock; `with_lock` keeps it across a sequence of operations.
class KvStore {
 public:
  /// Opens the store for `path` (already resolved), filled from the file when it exists.
  /// Fails with the read or parse error text; a corrupt file is left untouched.
  static Expected<std::shared_ptr<KvStore>, std::string> open(std::filesystem::path path,
                                                              std::shared_ptr<KvFs> fs,
                                                              KvStoreOptions options = {});

  /// Writes pending changes once more (best effort) and stops the autosave thread.
  ~KvStore();
  KvStore(const KvStore&) = delete;
  KvStore& operator=(const KvStore&) = delete;

  const std::filesystem::path& path() const { return path_; }

  /// The value under `key`, or nullopt when the key is absent (a stored null is a value).
  std::optional<nlohmann::json> get(const std::string& key) const;
  /// Sets `key` to `value`.
  void set(const std::string& key, nlohmann::json value);
  /// Removes `key`; true when it was present.
  bool erase(const std::string& key);
  bool has(const std::string& key) const;
  /// Keys in ascending byte order, with values and entries in the same order.
  std::vector<std::string> keys() const;
  std::vector<nlohmann::json> values() const;
  std::vector<std::pair<std::string, nlohmann::json>> entries() const;
  std::size_t length() const;
  /// Removes every key.
  void clear();
  /// Replaces the contents with the defaults.
  void reset();
  /// Replaces the contents with the file's (the defaults when it does not exist); on failure
  /// the contents stay as they were.
  Expected<Unit, std::string> reload();
  /// Writes the contents to the file now.
  Expected<Unit, std::string> save();
  /// The whole contents as one JSON object.
  nlohmann::json snapshot() const;
  /// Renames the file to `to` and starts over from the defaults, with nothing left to write, so
  /// no later save brings the old contents back; false when `to` exists (nothing changed).
  Expected<bool, std::string> set_aside(const std::filesystem::path& to);

  /// Runs `work(*this)` while holding the store's lock, so no other thread's operation falls
  /// between its reads and writes; returns what `work` returns.
  template <typename F>
  decltype(auto) with_lock(F&& work) {
    std::lock_guard lock(mu_);
    return std::forward<F>(work)(*this);
  }

 private:
  KvStore(std::filesystem::path path, std::shared_ptr<KvFs> fs, KvStoreOptions options,
          nlohmann::json data);
  static Expected<nlohmann::json, std::string> read_file(KvFs& fs, const std::filesystem::path& path,
                                                        const nlohmann::json& defaults);
  void changed();
  void autosave_loop();
  Expected<Unit, std::string> save_locked();

  const std::filesystem::path path_;
  const std::shared_ptr<KvFs> fs_;
  const KvStoreOptions options_;

  // Recursive so that operations called inside `with_lock` take it again on the same thread.
  mutable std::recursive_mutex mu_;
  nlohmann::json data_;
  uint64_t version_ = 0;
  uint64_t saved_version_ = 0;

  std::mutex timer_mu_;
  std::condition_variable timer_cv_;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  bool stopping_ = false;
  std::thread timer_;
};

/// At most one open store per resolved file path. The process-wide instance is shared by the
/// back end and the interface's store plugin, so both see each other's values before any save.
class KvStoreRegistry {
 public:
  explicit KvStoreRegistry(std::shared_ptr<KvFs> fs = std::make_shared<RealKvFs>(),
                           KvStoreOptions options = {});

  /// The registry of the running process.
  static KvStoreRegistry& global();

  /// The absolute path with symbolic links and "." / ".." resolved; the file need not exist.
  static Expected<std::filesystem::path, std::string> resolve(const std::filesystem::path& path);

  /// The open instance for `path`, opened and registered on first use; or the open error text.
  /// Instances stay open for the registry's lifetime.
  Expected<std::shared_ptr<KvStore>, std::string> open(const std::filesystem::path& path);

  /// The open instance for `path`, or nullptr when none is open.
  std::shared_ptr<KvStore> find(const std::filesystem::path& path) const;

  /// Keeps the file at `path` beside it under the first name `name_for(0)`, `name_for(1)`, …
  /// that is free (at most 100 tries), whether its store is open or could not be opened; an open
  /// store starts over from the defaults. Returns the new path, or the failure's text.
  Expected<std::filesystem::path, std::string> set_aside(
      const std::filesystem::path& path, const std::function<std::string(int attempt)>& name_for);

 private:
  const std::shared_ptr<KvFs> fs_;
  const KvStoreOptions options_;
  mutable std::mutex mu_;
  std::map<std::filesystem::path, std::shared_ptr<KvStore>> stores_;
};

}  // namespace tolvane_lib
