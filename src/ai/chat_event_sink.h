#pragma once

#include <nlohmann/json.hpp>

namespace tolvane_lib::ai::chat {

/// Receives the chat stream's events in the order in which they arise. Delivery is best
/// effort: the stream goes on whether or not an event arrives.
class ChatEventSink {
 public:
  virtual ~ChatEventSink() = default;
  /// Passes one `ChatStreamEvent` on; never fails.
  virtual void emit(const nlohmann::ordered_json& event) = 0;
};

}  // namespace tolvane_lib::ai::chat
