/*
 * Calls handle on both plugins directly, with no router between, and compares the ok flag and the
 * JSON text of the reply. The program's values come from assemble_context, so the expected answers
 * have to change whenever the package's name, version or identifier does.
 */
#include "shell/app_plugin.h"

#include <gtest/gtest.h>

namespace tolvane_lib::shell {
namespace {

using nlohmann::json;

// Gives back the last reply and fails the test unless there was exactly one. It relies on handle
// replying before it returns, as the callback refers to locals.
Reply call(Plugin& plugin, const std::string& cmd) {
  Reply out;
  int replies = 0;
  plugin.handle(cmd, json::object(), [&](Reply r) {
    ++replies;
    out = std::move(r);
  });
  EXPECT_EQ(replies, 1) << cmd;
  return out;
}

TEST(AppPluginTest, AnswersFromThePackageInformation) {
  auto context = assemble_context();
  ASSERT_TRUE(context) << context.error();
  AppPlugin plugin(*context);
  const std::pair<std::string, std::string> cases[] = {
      {"name", "\"tolvane\""},
      {"version", "\"0.1.0\""},
      {"identifier", "\"io.brindlecot.tolvane\""},
      {"bundle_type", "null"},
      {"shell_version", "\"0.1.0\""},
  };
  for (const auto& [cmd, body] : cases) {
    Reply r = call(plugin, cmd);
    EXPECT_TRUE(r.ok) << cmd;
    EXPECT_EQ(r.body, body) << cmd;
  }
}

TEST(AppPluginTest, WhatHasNoCounterpartHereSaysSo) {
  auto context = assemble_context();
  ASSERT_TRUE(context);
  AppPlugin app(*context);
  UnsupportedPlugin menu("menu");
  UnsupportedPlugin tray("tray");
  UnsupportedPlugin image("image");
  // Pointers to the base class let one loop reach both plugin classes through the virtual handle;
  // the inner quotes belong to the JSON body.
  const std::tuple<Plugin*, std::string, std::string> cases[] = {
      {&app, "register_listener", "\"app.register_listener is not supported on this platform\""},
      {&app, "remove_listener", "\"app.remove_listener is not supported on this platform\""},
      {&menu, "new", "\"menu.new is not supported on this platform\""},
      {&menu, "set_as_app_menu", "\"menu.set_as_app_menu is not supported on this platform\""},
      {&tray, "set_tooltip", "\"tray.set_tooltip is not supported on this platform\""},
      {&image, "from_bytes", "\"image.from_bytes is not supported on this platform\""},
  };
  for (const auto& [plugin, cmd, body] : cases) {
    Reply r = call(*plugin, cmd);
    EXPECT_FALSE(r.ok) << cmd;
    EXPECT_EQ(r.body, body) << cmd;
  }
}

}  // namespace
}  // namespace tolvane_lib::shell
