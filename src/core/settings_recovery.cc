#include "core/settings_recovery.h"

#include <ctime>

namespace tolvane_lib::settings_recovery {

std::string kept_name(std::chrono::system_clock::time_point now, int attempt) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  std::string name = std::string(kSettingsStoreFile) + ".unreadable-" + stamp;
  if (attempt > 0) name += "-" + std::to_string(attempt + 1);
  return name;
}

Result<std::string> set_aside_settings_with(KvStoreRegistry& registry, const std::filesystem::path& data_dir,
                                            std::chrono::system_clock::time_point now) {
  const std::filesystem::path file = data_dir / kSettingsStoreFile;
  auto kept = registry.set_aside(file, [now](int attempt) { return kept_name(now, attempt); });
  if (!kept) return unexpected(AppError::io(file.string(), std::move(kept).error()));
  return kept->string();
}

Result<std::string> set_aside_settings(AppHandle& app) {
  auto dir = app_data_dir(app);
  if (!dir) return unexpected(std::move(dir).error());
  return set_aside_settings_with(KvStoreRegistry::global(), *dir, std::chrono::system_clock::now());
}

}  // namespace tolvane_lib::settings_recovery
