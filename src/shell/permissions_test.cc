/*
 * Checks the routing of call names against the real table of the main window, the table's size per
 * area and the splitting of names. The routing cases cover all three outcomes: own commands,
 * granted plugin calls and refusals. A change to the table has to be matched here, since the
 * number of areas and the number of commands in each are fixed.
 */
#include "shell/permissions.h"

#include <gtest/gtest.h>

namespace tolvane_lib::shell {
namespace {

TEST(PermissionsTest, RoutesCallsByName) {
  enum Kind { Own, Granted, Refused };
  struct Case {
    std::string name;
    Kind kind;
    // Compared only for granted calls; the other kinds leave it empty.
    PluginCall call;
  };
  const Case cases[] = {
      // The program's own commands need no entry, known or not (the dispatcher decides).
      {"read_locale_files", Own, {}},
      {"log_event", Own, {}},
      {"no_such_command", Own, {}},
      {"", Own, {}},
      {"Plugin:store|get", Own, {}},  // the prefix is case-sensitive
      // Granted plugin commands, as the interface uses them.
      {"plugin:store|load", Granted, {"store", "load"}},
      {"plugin:store|get", Granted, {"store", "get"}},
      {"plugin:store|values", Granted, {"store", "values"}},
      {"plugin:path|resolve_directory", Granted, {"path", "resolve_directory"}},
      {"plugin:path|join", Granted, {"path", "join"}},
      {"plugin:event|listen", Granted, {"event", "listen"}},
      {"plugin:event|unlisten", Granted, {"event", "unlisten"}},
      {"plugin:resources|close", Granted, {"resources", "close"}},
      {"plugin:opener|open", Granted, {"opener", "open"}},
      {"plugin:dialog|message", Granted, {"dialog", "message"}},
      {"plugin:window|title", Granted, {"window", "title"}},
      {"plugin:app|version", Granted, {"app", "version"}},
      // Anything else under "plugin:" is refused.
      {"plugin:window|set_title", Refused, {}},
      {"plugin:window|close", Refused, {}},
      {"plugin:shell|execute", Refused, {}},
      {"plugin:fs|read_file", Refused, {}},
      {"plugin:store|Get", Refused, {}},
      {"plugin:store|get ", Refused, {}},
      {"plugin:store", Refused, {}},
      {"plugin:", Refused, {}},
      {"plugin:|", Refused, {}},
      {"plugin:opener|open_path", Refused, {}},
  };
  for (const auto& c : cases) {
    CallRoute route = route_call(c.name, PermissionTable::main_window());
    switch (c.kind) {
      case Own:
        EXPECT_TRUE(std::holds_alternative<OwnCommand>(route)) << c.name;
        break;
      case Granted:
        // ASSERT ends the test here on a mismatch; std::get on another alternative would throw
        // instead.
        ASSERT_TRUE(std::holds_alternative<GrantedPluginCall>(route)) << c.name;
        EXPECT_EQ(std::get<GrantedPluginCall>(route).call, c.call) << c.name;
        break;
      case Refused:
        ASSERT_TRUE(std::holds_alternative<RefusedCall>(route)) << c.name;
        // Only checks that there is a text; the next test pins the wording.
        EXPECT_FALSE(std::get<RefusedCall>(route).message.empty());
        break;
    }
  }
}

TEST(PermissionsTest, RefusalNamesTheCommand) {
  CallRoute route = route_call("plugin:window|set_title", PermissionTable::main_window());
  ASSERT_TRUE(std::holds_alternative<RefusedCall>(route));
  // The plugin and command are joined with a dot, not with the "|" of the call name.
  EXPECT_EQ(std::get<RefusedCall>(route).message, "window.set_title not allowed. Command not found");
}

TEST(PermissionsTest, MainWindowGrantsExactlyTheListedAreas) {
  const auto& granted = PermissionTable::main_window().granted();
  // Commands per area; a new grant in an area raises its number, and a new area needs its own
  // entry.
  const std::pair<std::string, size_t> sizes[] = {
      {"app", 7},    {"event", 4},  {"image", 5},   {"menu", 22},   {"path", 8},  {"resources", 1},
      {"tray", 11},  {"webview", 4}, {"window", 26}, {"dialog", 3}, {"opener", 1}, {"store", 14},
  };
  // Together with the lookup of each listed area below, an equal count means that the table holds
  // no other area.
  EXPECT_EQ(granted.size(), std::size(sizes));
  for (const auto& [area, n] : sizes) {
    ASSERT_TRUE(granted.count(area)) << area;
    EXPECT_EQ(granted.at(area).size(), n) << area;
  }
}

TEST(PermissionsTest, ParsesPluginCallNames) {
  // The second case has two bars and shows that only the first one splits; the last lacks the
  // prefix.
  const std::pair<std::string, std::optional<PluginCall>> cases[] = {
      {"plugin:store|get", PluginCall{"store", "get"}},
      {"plugin:a|b|c", PluginCall{"a", "b|c"}},
      {"plugin:store", std::nullopt},
      {"store|get", std::nullopt},
  };
  for (const auto& [name, call] : cases) EXPECT_EQ(parse_plugin_call(name), call) << name;
}

}  // namespace
}  // namespace tolvane_lib::shell
