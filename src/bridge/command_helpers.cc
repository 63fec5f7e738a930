/*
 * Resolves the data folder, writes instants as RFC 3339 text and passes chat events to a channel.
 * The three time functions form a chain: iso_now calls the time_point overload, which splits the
 * instant for the seconds overload.
 */
#include "bridge/command_helpers.h"

#include "logging/logging.h"
#include "base/rfc3339.h"

namespace tolvane_lib::commands {

using namespace std::chrono;

Result<std::filesystem::path> app_data_dir(AppHandle& app) {
  auto dir = app.app_data_dir();
  if (!dir) return unexpected(AppError::io("app_data_dir", std::move(dir).error()));
  return std::move(*dir);
}

std::string iso_format(sys_seconds seconds, nanoseconds subsecond) {
  return rfc3339::utc_text(seconds, subsecond);
}

std::string iso_format(system_clock::time_point instant) {
  // floor rounds towards the past, so the remainder is never negative: 1 ms before 1970 splits
  // into -1 s and 999 ms.
  const auto seconds = floor<std::chrono::seconds>(instant);
  return iso_format(sys_seconds{seconds.time_since_epoch()}, duration_cast<nanoseconds>(instant - seconds));
}

std::string iso_now() { return iso_format(system_clock::now()); }

void ChannelSink::emit(const nlohmann::ordered_json& event) {
  // Starts false so that a null channel ends in the same log line as a refused send.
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

}  // namespace tolvane_lib::commands
