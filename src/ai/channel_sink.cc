#include "ai/channel_sink.h"

#include "logging/logging.h"

namespace tolvane_lib::ai::chat {

void ChannelSink::emit(const nlohmann::ordered_json& event) {
  bool sent = false;
  if (channel) {
    try {
      // dump() throws on invalid UTF-8 by default; replacing keeps the event deliverable.
      sent = channel->send(event.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    } catch (...) {
      sent = false;  // any failure only drops this event
    }
  }
  if (!sent) {
    logging::log(logging::Level::Debug, "ai::chat", "stream event dropped: channel closed");
  }
}

}  // namespace tolvane_lib::ai::chat
