#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/app_handle.h"
#include "shell/plugin.h"

namespace tolvane_lib::shell {

/// Named events and the page's listeners (each a channel). Thread-safe.
class EventBus {
 public:
  /// Adds a listener for `event`; returns its id.
  uint32_t listen(const std::string& event, std::shared_ptr<Channel> handler);
  /// Removes the listener `id`; false when there is none.
  bool unlisten(uint32_t id);
  /// Sends {"event", "id", "payload"} to every listener of `event`, in listening order; drops
  /// the listeners whose channel is closed. Returns how many listeners received it.
  std::size_t emit(const std::string& event, const nlohmann::json& payload);

 private:
  struct Listener {
    std::string event;
    std::shared_ptr<Channel> handler;
  };
  std::mutex mu_;
  uint32_t next_ = 1;
  std::map<uint32_t, Listener> listeners_;
};

/// The "event" plugin: `listen` ({"event", "handler": channel}) → listener id, `unlisten`
/// ({"eventId"}), `emit` ({"event", "payload"?}).
class EventPlugin : public Plugin {
 public:
  using ChannelLookup = std::function<std::shared_ptr<Channel>(uint32_t id)>;
  EventPlugin(EventBus& bus, ChannelLookup channels) : bus_(bus), channels_(std::move(channels)) {}
  std::string name() const override { return "event"; }
  void handle(const std::string& command, const nlohmann::json& args, ReplyHandle reply) override;

 private:
  EventBus& bus_;
  ChannelLookup channels_;
};

}  // namespace tolvane_lib::shell
