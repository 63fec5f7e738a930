/*
 * Resolves the data folder through the stored environment lookup, opens stores beneath it and
 * passes channel lookups on to the registry.
 */
#include "shell/shell_app_handle.h"

namespace tolvane_lib::shell {

Expected<std::filesystem::path, std::string> ShellAppHandle::app_data_dir() const {
  return app_data_dir_with(env_);
}

Expected<std::shared_ptr<KvStore>, std::string> ShellAppHandle::store(const std::string& relative) {
  auto dir = app_data_dir();
  // Without a data folder no store is opened; the caller gets the folder's error.
  if (!dir) return unexpected(std::move(dir).error());
  return stores_.open(*dir / relative);
}

std::shared_ptr<Channel> ShellAppHandle::channel(uint32_t id) { return channels_.channel(id); }

}  // namespace tolvane_lib::shell
