#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "ai/chat_event_sink.h"
#include "bridge/app_handle.h"
#include "bridge/error.h"
#include "base/kv_store.h"

namespace tolvane_lib::commands {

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

/// `instant` in UTC as RFC 3339 ("2024-05-01T09:30:00Z", "…:00.12Z"): a fraction only when the
/// sub-second part is not zero, nanoseconds without trailing zeros; "" for a year outside 0..9999.
std::string iso_format(std::chrono::system_clock::time_point instant);

/// As above for whole seconds since 1970 plus `subsecond` (0 to 999,999,999 ns); covers
/// instants beyond the range of the system clock.
std::string iso_format(std::chrono::sys_seconds seconds, std::chrono::nanoseconds subsecond);

/// The current time as `iso_format` writes it.
std::string iso_now();

/// Carries chat stream events to the interface's channel; an event the channel cannot take
/// is dropped (with a debug log line) and the stream goes on.
struct ChannelSink : ai::chat::ChatEventSink {
  explicit ChannelSink(std::shared_ptr<Channel> channel) : channel(std::move(channel)) {}
  void emit(const nlohmann::ordered_json& event) override;

  std::shared_ptr<Channel> channel;
};

}  // namespace tolvane_lib::commands
