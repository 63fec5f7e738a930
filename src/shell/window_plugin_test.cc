#include "shell/window_plugin.h"

#include <gtest/gtest.h>

namespace tolvane_lib::shell {
namespace {

using nlohmann::json;

class FakeWindowSystem : public WindowSystem {
 public:
  std::vector<WindowFacts> window_list;
  std::vector<WebviewFacts> view_list;
  std::vector<MonitorFacts> monitor_list;
  std::optional<PhysicalPosition> cursor;
  std::vector<std::string> toggled;

  std::vector<WindowFacts> windows() override { return window_list; }
  std::vector<WebviewFacts> webviews() override { return view_list; }
  std::vector<MonitorFacts> monitors() override { return monitor_list; }
  std::optional<MonitorFacts> primary_monitor() override {
    if (monitor_list.empty()) return std::nullopt;
    return monitor_list.back();
  }
  std::optional<PhysicalPosition> cursor_position() override { return cursor; }
  bool toggle_maximize(const std::string& label) override { return toggle("maximize " + label, label); }
  bool toggle_devtools(const std::string& label) override { return toggle("devtools " + label, label); }

 private:
  bool toggle(const std::string& what, const std::string& label) {
    if (label != "main") return false;
    toggled.push_back(what);
    return true;
  }
};

MonitorFacts monitor(std::optional<std::string> name, int64_t x, int64_t width, double scale) {
  return MonitorFacts{std::move(name), {x, 0}, {width, 800}, {x, 30}, {width, 770}, scale};
}

std::shared_ptr<FakeWindowSystem> desktop() {
  auto system = std::make_shared<FakeWindowSystem>();
  system->monitor_list = {monitor("left", 0, 1280, 1), monitor(std::nullopt, 1280, 2560, 2)};
  WindowFacts w;
  w.label = "main";
  w.title = "tolvane";
  w.inner_position = {10, 40};
  w.outer_position = {10, 10};
  w.inner_size = {800, 600};
  w.outer_size = {800, 630};
  w.scale_factor = 1;
  w.focused = w.visible = w.decorated = w.resizable = w.closable = w.maximizable = w.minimizable = w.enabled = true;
  w.theme = "light";
  w.monitor = system->monitor_list[0];
  system->window_list = {w};
  system->view_list = {WebviewFacts{"main", "main", {0, 0}, {800, 600}}};
  system->cursor = PhysicalPosition{5, 6};
  return system;
}

struct Outcome {
  bool ok = false;
  json body;
};

Outcome call(Plugin& plugin, const std::string& cmd, const json& args = json::object()) {
  Outcome out;
  int replies = 0;
  plugin.handle(cmd, args, [&](Reply r) {
    ++replies;
    out = {r.ok, json::parse(r.body)};
  });
  EXPECT_EQ(replies, 1) << cmd;
  return out;
}

const json kLeft = {{"name", "left"},
                    {"size", {{"width", 1280}, {"height", 800}}},
                    {"position", {{"x", 0}, {"y", 0}}},
                    {"workArea", {{"position", {{"x", 0}, {"y", 30}}}, {"size", {{"width", 1280}, {"height", 770}}}}},
                    {"scaleFactor", 1.0}};
const json kRight = {{"name", nullptr},
                     {"size", {{"width", 2560}, {"height", 800}}},
                     {"position", {{"x", 1280}, {"y", 0}}},
                     {"workArea", {{"position", {{"x", 1280}, {"y", 30}}}, {"size", {{"width", 2560}, {"height", 770}}}}},
                     {"scaleFactor", 2.0}};

TEST(WindowPluginTest, AnswersTheGrantedQueries) {
  auto system = desktop();
  WindowPlugin plugin(system);
  const std::pair<std::string, json> cases[] = {
      {"title", "tolvane"},
      {"inner_size", {{"width", 800}, {"height", 600}}},
      {"outer_size", {{"width", 800}, {"height", 630}}},
      {"inner_position", {{"x", 10}, {"y", 40}}},
      {"outer_position", {{"x", 10}, {"y", 10}}},
      {"scale_factor", 1.0},
      {"theme", "light"},
      {"is_focused", true},
      {"is_maximized", false},
      {"is_minimized", false},
      {"is_fullscreen", false},
      {"is_visible", true},
      {"is_decorated", true},
      {"is_resizable", true},
      {"is_closable", true},
      {"is_maximizable", true},
      {"is_minimizable", true},
      {"is_always_on_top", false},
      {"is_enabled", true},
      {"current_monitor", kLeft},
      {"get_all_windows", json::array({"main"})},
      {"available_monitors", json::array({kLeft, kRight})},
      {"primary_monitor", kRight},
      {"cursor_position", {{"x", 5}, {"y", 6}}},
  };
  for (const auto& [cmd, expected] : cases) {
    Outcome plain = call(plugin, cmd);
    EXPECT_TRUE(plain.ok) << cmd << " " << plain.body;
    EXPECT_EQ(plain.body, expected) << cmd;
    // Naming the window changes nothing.
    EXPECT_EQ(call(plugin, cmd, {{"label", "main"}}).body, expected) << cmd;
  }
}

TEST(WindowPluginTest, FindsTheMonitorUnderAPoint) {
  WindowPlugin plugin(desktop());
  const std::pair<json, json> cases[] = {
      {{{"x", 0}, {"y", 0}}, kLeft},
      {{{"x", 1279.5}, {"y", 799}}, kLeft},
      {{{"x", 1280}, {"y", 10}}, kRight},
      {{{"x", 3839}, {"y", 799}}, kRight},
      {{{"x", 3840}, {"y", 10}}, nullptr},
      {{{"x", 10}, {"y", 800}}, nullptr},
      {{{"x", -1}, {"y", 0}}, nullptr},
  };
  for (const auto& [point, expected] : cases) {
    Outcome o = call(plugin, "monitor_from_point", point);
    EXPECT_TRUE(o.ok) << point;
    EXPECT_EQ(o.body, expected) << point;
  }
}

TEST(WindowPluginTest, RefusesWhatItCannotAnswer) {
  auto system = desktop();
  WindowPlugin plugin(system);
  struct Case {
    std::string cmd;
    json args;
    std::string message;
  };
  const Case cases[] = {
      {"title", {{"label", "other"}}, "window other not found"},
      {"title", {{"label", 7}}, "invalid args `label` for command `title`: expected a label"},
      {"internal_toggle_maximize", {{"label", "other"}}, "window other not found"},
      {"monitor_from_point", {{"x", 1}}, "invalid args for command `monitor_from_point`: expected numbers `x` and `y`"},
      {"monitor_from_point", {{"x", "1"}, {"y", 2}},
       "invalid args for command `monitor_from_point`: expected numbers `x` and `y`"},
      {"set_title", {{"title", "x"}}, "window.set_title is not available"},
  };
  for (const auto& c : cases) {
    Outcome o = call(plugin, c.cmd, c.args);
    EXPECT_FALSE(o.ok) << c.cmd;
    EXPECT_EQ(o.body, json(c.message)) << c.cmd;
  }
  system->cursor.reset();
  EXPECT_EQ(call(plugin, "cursor_position").body, "the cursor position is not available");
  // Once the window is gone, queries about it fail and the lists are empty.
  system->window_list.clear();
  system->monitor_list.clear();
  EXPECT_EQ(call(plugin, "is_visible").body, "window main not found");
  EXPECT_EQ(call(plugin, "get_all_windows").body, json::array());
  EXPECT_EQ(call(plugin, "primary_monitor").body, nullptr);
}

TEST(WindowPluginTest, TogglesMaximizeAndDevtoolsOfTheMainWindowOnly) {
  auto system = desktop();
  WindowPlugin window(system);
  WebviewPlugin webview(system);
  EXPECT_TRUE(call(window, "internal_toggle_maximize").ok);
  EXPECT_TRUE(call(webview, "internal_toggle_devtools", {{"label", "main"}}).ok);
  EXPECT_EQ(call(webview, "internal_toggle_devtools", {{"label", "x"}}).body, "webview x not found");
  EXPECT_EQ(system->toggled, (std::vector<std::string>{"maximize main", "devtools main"}));
}

TEST(WebviewPluginTest, AnswersPositionSizeAndList) {
  auto system = desktop();
  system->view_list[0].position = {0, 24};
  system->view_list[0].size = {800, 576};
  WebviewPlugin plugin(system);
  EXPECT_EQ(call(plugin, "get_all_webviews").body, json::array({{{"label", "main"}, {"windowLabel", "main"}}}));
  EXPECT_EQ(call(plugin, "webview_position").body, json({{"x", 0}, {"y", 24}}));
  EXPECT_EQ(call(plugin, "webview_size", {{"label", "main"}}).body, json({{"width", 800}, {"height", 576}}));
  Outcome missing = call(plugin, "webview_size", {{"label", "other"}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.body, "webview other not found");
  EXPECT_EQ(call(plugin, "set_webview_zoom").body, "webview.set_webview_zoom is not available");
}

TEST(WindowThemeTest, DarkWhenPreferredOrNamedSo) {
  EXPECT_EQ(theme_from_settings(false, "Adwaita"), "light");
  EXPECT_EQ(theme_from_settings(true, "Adwaita"), "dark");
  EXPECT_EQ(theme_from_settings(false, "Adwaita-dark"), "dark");
  EXPECT_EQ(theme_from_settings(false, "Yaru:Dark"), "dark");
  EXPECT_EQ(theme_from_settings(false, ""), "light");
}

}  // namespace
}  // namespace tolvane_lib::shell
