#pragma once

#include <functional>

#include "core/app_handle.h"
#include "core/kv_store.h"
#include "shell/channels.h"
#include "shell/path_plugin.h"

namespace tolvane_lib::shell {

/// The application handle that the shell gives the commands: the data folder from the
/// environment, stores from the shared registry, channels of the current page.
class ShellAppHandle : public AppHandle {
 public:
  ShellAppHandle(ChannelRegistry& channels, EnvLookup env = process_env(),
                 KvStoreRegistry& stores = KvStoreRegistry::global())
      : channels_(channels), env_(std::move(env)), stores_(stores) {}

  Expected<std::filesystem::path, std::string> app_data_dir() const override;
  Expected<std::shared_ptr<KvStore>, std::string> store(const std::string& relative) override;
  std::shared_ptr<Channel> channel(uint32_t id) override;

 private:
  ChannelRegistry& channels_;
  EnvLookup env_;
  KvStoreRegistry& stores_;
};

}  // namespace tolvane_lib::shell
