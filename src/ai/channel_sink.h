#pragma once

#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "ai/chat_event_sink.h"
#include "core/app_handle.h"

namespace tolvane_lib::ai::chat {

/// Carries chat stream events to the interface's channel; an event the channel cannot take
/// is dropped (with a debug log line) and the stream goes on.
struct ChannelSink : ChatEventSink {
  explicit ChannelSink(std::shared_ptr<Channel> channel) : channel(std::move(channel)) {}
  void emit(const nlohmann::ordered_json& event) override;

  std::shared_ptr<Channel> channel;
};

}  // namespace tolvane_lib::ai::chat
