/*
 * Keeps the event listeners and serves the commands that add, remove and notify them. `handle`
 * checks the arguments, resolves a channel reference through the lookup it was given, and passes
 * the work to the bus, replying once on each path. The bus guards its map and id counter with one
 * mutex, which is not held while messages are sent.
 */
#include "shell/event_plugin.h"

#include <vector>

#include "shell/channels.h"
#include "shell/ipc_router.h"

namespace tolvane_lib::shell {

uint32_t EventBus::listen(const std::string& event, std::shared_ptr<Channel> handler) {
  std::lock_guard lock(mu_);
  uint32_t id = next_++;
  listeners_.emplace(id, Listener{event, std::move(handler)});
  return id;
}

bool EventBus::unlisten(uint32_t id) {
  std::lock_guard lock(mu_);
  return listeners_.erase(id) > 0;
}

std::size_t EventBus::emit(const std::string& event, const nlohmann::json& payload) {
  std::vector<std::pair<uint32_t, std::shared_ptr<Channel>>> targets;
  {
    // Matching listeners are copied so that sending runs unlocked: a channel that calls back into
    // the bus would otherwise deadlock on the mutex. The shared pointers keep channels alive
    // meanwhile, and a listener removed after the copy may still get this one message.
    std::lock_guard lock(mu_);
    for (const auto& [id, l] : listeners_) {
      if (l.event == event) targets.emplace_back(id, l.handler);
    }
  }
  std::size_t delivered = 0;
  std::vector<uint32_t> closed;
  for (const auto& [id, channel] : targets) {
    nlohmann::json msg = {{"event", event}, {"id", id}, {"payload", payload}};
    // With the `replace` handler, invalid UTF-8 in a payload becomes a replacement character; the
    // default handler would throw.
    if (channel->send(msg.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))) {
      ++delivered;
    } else {
      closed.push_back(id);
    }
  }
  if (!closed.empty()) {
    std::lock_guard lock(mu_);
    for (uint32_t id : closed) listeners_.erase(id);
  }
  return delivered;
}

void EventPlugin::handle(const std::string& command, const nlohmann::json& args, ReplyHandle reply) {
  auto event = args.find("event");
  const bool has_event = event != args.end() && event->is_string() && !event->get<std::string>().empty();
  if (command == "listen") {
    auto handler = args.find("handler");
    std::optional<uint32_t> ref;
    if (handler != args.end() && handler->is_string()) ref = parse_channel_ref(handler->get<std::string>());
    // A malformed reference and an id the lookup does not know both end as a null channel and get
    // the same refusal.
    std::shared_ptr<Channel> channel = ref ? channels_(*ref) : nullptr;
    if (!has_event || !channel) {
      reply(text_failure("invalid args for command `listen`: expected `event` and a channel `handler`"));
      return;
    }
    reply(Reply{true, std::to_string(bus_.listen(event->get<std::string>(), std::move(channel)))});
    return;
  }
  if (command == "unlisten") {
    auto id = args.find("eventId");
    if (id == args.end() || !id->is_number_unsigned()) {
      reply(text_failure("invalid args for command `unlisten`: expected an `eventId`"));
      return;
    }
    bus_.unlisten(id->get<uint32_t>());  // a listener already gone is fine
    reply(Reply{true, "null"});
    return;
  }
  if (command == "emit") {
    if (!has_event) {
      reply(text_failure("invalid args for command `emit`: expected `event`"));
      return;
    }
    bus_.emit(event->get<std::string>(), args.value("payload", nlohmann::json()));
    reply(Reply{true, "null"});
    return;
  }
  reply(text_failure("event." + command + " is not available"));
}

}  // namespace tolvane_lib::shell
