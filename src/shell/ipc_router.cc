/*
 * Turns a message from the page into a command name and arguments, lets the permission table
 * choose a route, and hands the reply to whoever answers. handle_message feeds call, which also
 * accepts arguments that are already parsed. Refusals are answered here, before a handler runs.
 */
#include "shell/ipc_router.h"

#include <utility>

#include "bridge/reply_encoding.h"

namespace tolvane_lib::shell {

Reply text_failure(std::string_view text) { return commands::text_failure(text); }

Reply json_success(const nlohmann::json& value) {
  // The default strict handler would throw on invalid UTF-8.
  return Reply{true, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

IpcRouter::IpcRouter(const PermissionTable& permissions, CommandHandler commands, ArgsObserver observer)
    : permissions_(permissions), commands_(std::move(commands)), observer_(std::move(observer)) {}

void IpcRouter::add_plugin(std::shared_ptr<Plugin> plugin) {
  // Read the name first, because the move empties the pointer.
  std::string name = plugin->name();
  plugins_[name] = std::move(plugin);
}

void IpcRouter::handle_message(std::string_view message, ReplyHandle reply) {
  // With exceptions off, bad text yields a discarded value, so that test comes first.
  nlohmann::json msg = nlohmann::json::parse(message, nullptr, false);
  if (msg.is_discarded() || !msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string()) {
    reply(text_failure("malformed IPC message"));
    return;
  }
  std::string name = msg["cmd"].get<std::string>();
  nlohmann::json args = nlohmann::json::object();
  // A non-object such as [1] passes through unchanged.
  if (auto it = msg.find("args"); it != msg.end() && !it->is_null()) args = std::move(*it);
  call(name, std::move(args), std::move(reply));
}

void IpcRouter::call(const std::string& name, nlohmann::json args, ReplyHandle reply) {
  CallRoute route = route_call(name, permissions_);
  if (auto* refused = std::get_if<RefusedCall>(&route)) {
    reply(text_failure(refused->message));
    return;
  }
  // Must precede the moves of args below; refused calls never get here.
  if (observer_) observer_(args);
  if (std::holds_alternative<OwnCommand>(route)) {
    commands_(name, std::move(args), std::move(reply));
    return;
  }
  const PluginCall& call = std::get<GrantedPluginCall>(route).call;
  auto it = plugins_.find(call.plugin);
  if (it == plugins_.end()) {
    reply(text_failure("plugin " + call.plugin + " not found"));
    return;
  }
  it->second->handle(call.command, args, std::move(reply));
}

}  // namespace tolvane_lib::shell
