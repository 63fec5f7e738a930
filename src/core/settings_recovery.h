#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "core/app_error.h"
#include "core/app_handle.h"
#include "core/kv_store.h"

namespace tolvane_lib::settings_recovery {

/// The name beside the settings file under which an unreadable one is kept:
/// "settings.json.unreadable-YYYYMMDD-HHMMSS" (UTC), with "-2", "-3", … for later attempts.
std::string kept_name(std::chrono::system_clock::time_point now, int attempt);

/// Body of `set_aside_settings`: keeps the settings file that could not be used beside it under
/// a new name (`kept_name`), so the next load starts from fresh settings; returns the new path.
/// `io` {path: the settings file} when it cannot be moved.
Result<std::string> set_aside_settings(AppHandle& app);

/// `set_aside_settings` over `registry` for the settings file in `data_dir`, at `now`.
Result<std::string> set_aside_settings_with(KvStoreRegistry& registry, const std::filesystem::path& data_dir,
                                            std::chrono::system_clock::time_point now);

}  // namespace tolvane_lib::settings_recovery
