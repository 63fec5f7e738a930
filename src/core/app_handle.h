#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "base/expected.h"
#include "core/app_error.h"

namespace tolvane_lib {

class KvStore;

/// The id of an IPC channel that the interface created for one call; a command resolves it
/// through AppHandle::channel.
struct ChannelId {
  uint32_t id = 0;
  bool operator==(const ChannelId&) const = default;
};

/// A per-call channel that the interface created; values are delivered in send order.
class Channel {
 public:
  virtual ~Channel() = default;
  /// Sends one JSON text; false when the channel can no longer deliver (the page is gone).
  virtual bool send(std::string json_text) = 0;
};

/// What a command may use of the running application besides its arguments.
/// The shell implements it; tests supply their own.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  /// The per-user application data folder (not created here), or the resolver's error text.
  virtual Expected<std::filesystem::path, std::string> app_data_dir() const = 0;
  /// The one open store instance for `relative` (resolved against the data folder), opening
  /// and loading it on first use; or the plugin's error text.
  virtual Expected<std::shared_ptr<KvStore>, std::string> store(const std::string& relative) = 0;
  /// The channel with this id that the interface created for a call, or nullptr.
  virtual std::shared_ptr<Channel> channel(uint32_t id) = 0;
};

/// The per-user application data folder (not created); `io` {path "app_data_dir"} with the
/// resolver's text when it cannot be resolved.
Result<std::filesystem::path> app_data_dir(AppHandle& app);

/// The shared settings store's file name, relative to the application data folder.
inline constexpr const char* kSettingsStoreFile = "settings.json";

/// Runs `work` with the one open instance of the shared settings store and returns its result
/// unchanged; `io` {path "settings.json"} when the store cannot be opened, and then `work` does
/// not run. Takes no lock: work that must not interleave with other writers uses `with_lock`.
template <typename Work>
auto with_settings_store(AppHandle& app, Work&& work)
    -> std::invoke_result_t<Work, std::shared_ptr<KvStore>> {
  auto store = app.store(kSettingsStoreFile);
  if (!store) {
    return unexpected(AppError::io(kSettingsStoreFile, "open settings store: " + store.error()));
  }
  return std::forward<Work>(work)(std::move(*store));
}

}  // namespace tolvane_lib
