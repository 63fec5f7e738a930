#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>
#include <utility>

#include "shell/plugin.h"

namespace tolvane_lib::shell {

/// Objects the interface holds by a numeric id (an open store, …) until it closes them with
/// "plugin:resources|close". Thread-safe; ids are never reused within a process.
class ResourceTable {
 public:
  /// The table of the running process, shared by every plugin.
  static ResourceTable& shared();

  /// Keeps `resource` and returns its new id.
  template <typename T>
  uint32_t add(std::shared_ptr<T> resource) {
    std::lock_guard lock(mu_);
    uint32_t rid = next_++;
    entries_.emplace(rid, Entry{std::type_index(typeid(T)), std::move(resource)});
    return rid;
  }

  /// The resource with `rid` when it is held and of type T, else nullptr.
  template <typename T>
  std::shared_ptr<T> get(uint32_t rid) const {
    std::lock_guard lock(mu_);
    auto it = entries_.find(rid);
    if (it == entries_.end() || it->second.type != std::type_index(typeid(T))) return nullptr;
    return std::static_pointer_cast<T>(it->second.value);
  }

  /// Drops the resource with `rid`; false when no such id is held.
  bool close(uint32_t rid) {
    std::shared_ptr<void> dropped;  // released after the lock, in case its destructor is slow
    std::lock_guard lock(mu_);
    auto it = entries_.find(rid);
    if (it == entries_.end()) return false;
    dropped = std::move(it->second.value);
    entries_.erase(it);
    return true;
  }

  std::size_t size() const {
    std::lock_guard lock(mu_);
    return entries_.size();
  }

 private:
  struct Entry {
    std::type_index type;
    std::shared_ptr<void> value;
  };
  mutable std::mutex mu_;
  uint32_t next_ = 1;
  std::map<uint32_t, Entry> entries_;
};

/// The "resources" plugin: `close` ({"rid"}) drops a resource the interface no longer needs.
class ResourcesPlugin : public Plugin {
 public:
  explicit ResourcesPlugin(ResourceTable& table = ResourceTable::shared()) : table_(table) {}
  std::string name() const override { return "resources"; }
  void handle(const std::string& command, const nlohmann::json& args, ReplyHandle reply) override;

 private:
  ResourceTable& table_;
};

}  // namespace tolvane_lib::shell
