#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/app_handle.h"
#include "core/kv_store.h"

namespace tolvane_tests {

/// A channel that keeps what it is sent, and can be closed as when the page goes away.
class RecordingChannel final : public tolvane_lib::Channel {
 public:
  bool send(std::string json_text) override {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    sent_.push_back(std::move(json_text));
    return true;
  }
  void close() {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  std::vector<std::string> sent() const {
    std::lock_guard lock(mu_);
    return sent_;
  }

 private:
  mutable std::mutex mu_;
  bool closed_ = false;
  std::vector<std::string> sent_;
};

/// An application whose data folder is `dir`, with a store registry of its own (a "restart" is
/// a new registry over the same files) and channels the test registers.
class TestApp final : public tolvane_lib::AppHandle {
 public:
  explicit TestApp(std::filesystem::path dir)
      : dir_(std::move(dir)), registry_(std::make_unique<tolvane_lib::KvStoreRegistry>()) {}

  tolvane_lib::Expected<std::filesystem::path, std::string> app_data_dir() const override {
    return dir_;
  }
  tolvane_lib::Expected<std::shared_ptr<tolvane_lib::KvStore>, std::string> store(
      const std::string& relative) override {
    return registry_->open(dir_ / relative);
  }
  std::shared_ptr<tolvane_lib::Channel> channel(uint32_t id) override {
    std::lock_guard lock(mu_);
    auto it = channels_.find(id);
    return it == channels_.end() ? nullptr : it->second;
  }

  /// Registers a recording channel under `id`.
  std::shared_ptr<RecordingChannel> add_channel(uint32_t id) {
    auto channel = std::make_shared<RecordingChannel>();
    std::lock_guard lock(mu_);
    channels_[id] = channel;
    return channel;
  }

  void restart() { registry_ = std::make_unique<tolvane_lib::KvStoreRegistry>(); }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<tolvane_lib::KvStoreRegistry> registry_;
  std::mutex mu_;
  std::map<uint32_t, std::shared_ptr<RecordingChannel>> channels_;
};

/// Files under `root` whose bytes contain `needle`, skipping folders named `skip`.
std::vector<std::filesystem::path> files_containing(const std::filesystem::path& root,
                                                    const std::string& needle,
                                                    const std::vector<std::string>& skip = {});

}  // namespace tolvane_tests
