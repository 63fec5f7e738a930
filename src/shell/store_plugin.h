#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "base/expected.h"
#include "core/kv_store.h"
#include "shell/plugin.h"
#include "shell/resources.h"

namespace tolvane_lib::shell {

/// The "store" plugin: the page's access to key-value store files. Every store is the one
/// instance of the registry for its resolved path, so the back end sees the page's values.
///
/// Arguments (all objects): `load` and `get_store` take {"path"}, the plain name of a file in
/// the application data folder (no "/", not "." or ".."), and answer a resource id (`get_store`: null when the store is
/// not open). Every other command takes {"rid"}, plus {"key"} for `get`, `has` and `delete`
/// and {"key", "value"} for `set`. Answers: `get` → [value, present], `has`/`delete` → bool,
/// `keys` → [text], `values` → [value], `entries` → [[key, value]], `length` → number,
/// `set`/`clear`/`reset`/`reload`/`save` → null. Failures are plain text.
class StorePlugin : public Plugin {
 public:
  using DataDir = std::function<Expected<std::filesystem::path, std::string>()>;

  /// Stores resolve against `data_dir`, by default the application data folder.
  explicit StorePlugin(DataDir data_dir = default_data_dir(), KvStoreRegistry& registry = KvStoreRegistry::global(),
              ResourceTable& resources = ResourceTable::shared());
  /// Finishes the queued calls, then stops the worker.
  ~StorePlugin() override;

  std::string name() const override { return "store"; }
  /// Queues the call on the plugin's one worker, so calls run in arrival order and file work
  /// never blocks the main thread.
  void handle(const std::string& command, const nlohmann::json& args, ReplyHandle reply) override;

  /// Runs one call at once on the calling thread.
  Reply run(const std::string& command, const nlohmann::json& args);

 private:
  static DataDir default_data_dir();
  void work_loop();

  DataDir data_dir_;
  KvStoreRegistry& registry_;
  ResourceTable& resources_;

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace tolvane_lib::shell
