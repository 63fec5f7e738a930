/*
 * Decides where a call from the page goes by its name alone. A name without the plugin prefix is
 * passed on as the program's own command; the rest is split into plugin and command and looked up
 * in a table of grants. Whatever can't be split or isn't listed comes back as a refusal with a
 * text, so a new plugin command can't be reached until it is added to the table.
 */
#include "shell/permissions.h"

namespace tolvane_lib::shell {

namespace {
constexpr std::string_view kPluginPrefix = "plugin:";
}

std::optional<PluginCall> parse_plugin_call(std::string_view name) {
  if (!name.starts_with(kPluginPrefix)) return std::nullopt;
  std::string_view rest = name.substr(kPluginPrefix.size());
  // Splits at the first "|", so "plugin:a|b|c" gives plugin "a" and command "b|c".
  size_t bar = rest.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  return PluginCall{std::string(rest.substr(0, bar)), std::string(rest.substr(bar + 1))};
}

const PermissionTable& PermissionTable::main_window() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid; the language makes this first build thread-safe.
  static const PermissionTable table({
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version",
        "shell_version"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
        "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
        "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
        "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
        "set_visible"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"available_monitors", "current_monitor", "cursor_position", "get_all_windows",
        "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top",
        "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
        "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable",
        "is_visible", "monitor_from_point", "outer_position", "outer_size", "primary_monitor",
        "scale_factor", "theme", "title"}},
      {"dialog", {"message", "open", "save"}},
      {"opener", {"open"}},
      {"store",
       {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load",
        "reload", "reset", "save", "set", "values"}},
  });
  return table;
}

bool PermissionTable::allows(const PluginCall& call) const {
  // Both names must match exactly, including case; a plugin that isn't in the table grants
  // nothing.
  auto it = granted_.find(call.plugin);
  return it != granted_.end() && it->second.count(call.command) > 0;
}

CallRoute route_call(std::string_view name, const PermissionTable& permissions) {
  // Tested before parsing, because nullopt from the parser also covers names without the prefix;
  // past this line it can only mean a missing "|", as in "plugin:store".
  if (!name.starts_with(kPluginPrefix)) return OwnCommand{};
  std::optional<PluginCall> call = parse_plugin_call(name);
  if (!call) return RefusedCall{std::string(name) + " is not a plugin command"};
  if (!permissions.allows(*call)) {
    return RefusedCall{call->plugin + "." + call->command + " not allowed. Command not found"};
  }
  return GrantedPluginCall{std::move(*call)};
}

}  // namespace tolvane_lib::shell
