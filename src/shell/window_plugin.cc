/*
 * Answers the page's window and web-view commands with facts read from the window system at the
 * time of the call. Each handler first deals with commands that concern no single window, then
 * resolves the label, and then either toggles something or looks up the labelled entry in a fresh
 * list and turns it into JSON. Every path through a handler replies once, with a JSON value or
 * with a plain-text failure. No facts are cached between calls, so a reply reflects the state at
 * that moment.
 */
#include "shell/window_plugin.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "base/expected.h"
#include "shell/ipc_router.h"

namespace tolvane_lib::shell {

namespace {

using nlohmann::json;

constexpr const char kMainLabel[] = "main";

// The JSON library turns a braced list of pairs that start with a string into an object, so this
// yields `{"width": 800, "height": 600}` and not nested arrays.
json size_json(const PhysicalSize& s) { return {{"width", s.width}, {"height", s.height}}; }
json position_json(const PhysicalPosition& p) { return {{"x", p.x}, {"y", p.y}}; }

/// The label the call names ("main" when it names none), or the plain-text complaint.
Expected<std::string, std::string> label_arg(const json& args, const std::string& command) {
  // Arguments that aren't an object, such as null, count as naming no label. A null label does
  // too, but a label of another type, such as 5, is refused and not replaced by the default.
  if (!args.is_object()) return std::string(kMainLabel);
  auto it = args.find("label");
  if (it == args.end() || it->is_null()) return std::string(kMainLabel);
  if (!it->is_string()) {
    return unexpected("invalid args `label` for command `" + command + "`: expected a label");
  }
  return it->get<std::string>();
}

using WindowQuery = json (*)(const WindowFacts&);

// Maps a command's name to the function that picks its answer out of the facts; a new query needs
// only a new row. The table is built on the first call and then shared. Lambdas that return a
// plain field spell out `-> json`, since a lambda returning bool or std::string wouldn't convert
// to the WindowQuery pointer.
const std::map<std::string, WindowQuery>& window_queries() {
  static const std::map<std::string, WindowQuery> queries = {
      {"title", [](const WindowFacts& w) -> json { return w.title; }},
      {"inner_position", [](const WindowFacts& w) { return position_json(w.inner_position); }},
      {"outer_position", [](const WindowFacts& w) { return position_json(w.outer_position); }},
      {"inner_size", [](const WindowFacts& w) { return size_json(w.inner_size); }},
      {"outer_size", [](const WindowFacts& w) { return size_json(w.outer_size); }},
      {"scale_factor", [](const WindowFacts& w) -> json { return w.scale_factor; }},
      {"theme", [](const WindowFacts& w) -> json { return w.theme; }},
      {"current_monitor",
       [](const WindowFacts& w) -> json { return w.monitor ? monitor_json(*w.monitor) : json(nullptr); }},
      {"is_focused", [](const WindowFacts& w) -> json { return w.focused; }},
      {"is_maximized", [](const WindowFacts& w) -> json { return w.maximized; }},
      {"is_minimized", [](const WindowFacts& w) -> json { return w.minimized; }},
      {"is_fullscreen", [](const WindowFacts& w) -> json { return w.fullscreen; }},
      {"is_visible", [](const WindowFacts& w) -> json { return w.visible; }},
      {"is_decorated", [](const WindowFacts& w) -> json { return w.decorated; }},
      {"is_resizable", [](const WindowFacts& w) -> json { return w.resizable; }},
      {"is_closable", [](const WindowFacts& w) -> json { return w.closable; }},
      {"is_maximizable", [](const WindowFacts& w) -> json { return w.maximizable; }},
      {"is_minimizable", [](const WindowFacts& w) -> json { return w.minimizable; }},
      {"is_always_on_top", [](const WindowFacts& w) -> json { return w.always_on_top; }},
      {"is_enabled", [](const WindowFacts& w) -> json { return w.enabled; }},
  };
  return queries;
}

// The result points into `all`, so the caller must keep that vector alive and unchanged while
// using it. If two entries share a label, the first one wins.
template <class Facts>
const Facts* find_label(const std::vector<Facts>& all, const std::string& label) {
  auto it = std::find_if(all.begin(), all.end(), [&](const Facts& f) { return f.label == label; });
  return it == all.end() ? nullptr : &*it;
}

Reply not_found(std::string_view what, const std::string& label) {
  return text_failure(std::string(what) + " " + label + " not found");
}

}  // namespace

// The name is lowercased first so that `Adwaita-Dark` matches as well as `adwaita-dark`. Either
// sign is enough: a light theme name doesn't override `prefer_dark`.
std::string theme_from_settings(bool prefer_dark, const std::string& theme_name) {
  std::string lower = theme_name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return prefer_dark || lower.find("dark") != std::string::npos ? "dark" : "light";
}

std::optional<MonitorFacts> monitor_at(const std::vector<MonitorFacts>& monitors, double x, double y) {
  for (const auto& m : monitors) {
    const double left = static_cast<double>(m.position.x);
    const double top = static_cast<double>(m.position.y);
    // The left and top edges belong to the monitor, the right and bottom ones don't. With two
    // 1920-wide monitors side by side from x = 0, the point x = 1920 falls on the second only.
    // Where monitors overlap, as when mirrored, the first in the list is returned.
    if (x >= left && y >= top && x < left + static_cast<double>(m.size.width) &&
        y < top + static_cast<double>(m.size.height)) {
      return m;
    }
  }
  return std::nullopt;
}

json monitor_json(const MonitorFacts& m) {
  return {{"name", m.name ? json(*m.name) : json(nullptr)},
          {"size", size_json(m.size)},
          {"position", position_json(m.position)},
          {"workArea", {{"position", position_json(m.work_position)}, {"size", size_json(m.work_size)}}},
          {"scaleFactor", m.scale_factor}};
}

void WindowPlugin::handle(const std::string& command, const json& args, ReplyHandle reply) {
  if (command == "get_all_windows") {
    // Starting from an explicit array makes the reply `[]` when there are no windows; a default
    // json value would be null.
    json labels = json::array();
    for (const auto& w : system_->windows()) labels.push_back(w.label);
    return reply(json_success(labels));
  }
  if (command == "available_monitors") {
    json all = json::array();
    for (const auto& m : system_->monitors()) all.push_back(monitor_json(m));
    return reply(json_success(all));
  }
  // Having no primary monitor is a valid answer, sent as a successful null, unlike an unknown
  // cursor position below, which is a failure.
  if (command == "primary_monitor") {
    auto m = system_->primary_monitor();
    return reply(json_success(m ? monitor_json(*m) : json(nullptr)));
  }
  if (command == "monitor_from_point") {
    // For arguments that aren't an object both iterators become end(), so one test covers wrong
    // arguments and missing coordinates. The end() comparisons must stay ahead of the type checks,
    // which dereference the iterators.
    auto x = args.is_object() ? args.find("x") : args.end();
    auto y = args.is_object() ? args.find("y") : args.end();
    if (x == args.end() || y == args.end() || !x->is_number() || !y->is_number()) {
      return reply(text_failure("invalid args for command `monitor_from_point`: expected numbers `x` and `y`"));
    }
    auto m = monitor_at(system_->monitors(), x->get<double>(), y->get<double>());
    return reply(json_success(m ? monitor_json(*m) : json(nullptr)));
  }
  if (command == "cursor_position") {
    auto p = system_->cursor_position();
    if (!p) return reply(text_failure("the cursor position is not available"));
    return reply(json_success(position_json(*p)));
  }

  // From here on commands act on one window. The label is checked before the command is looked up,
  // so an unknown command with a bad label gets the complaint about the label.
  auto label = label_arg(args, command);
  if (!label) return reply(text_failure(label.error()));
  // Kept out of the query table because it changes the window; success carries null, as there is
  // nothing to report.
  if (command == "internal_toggle_maximize") {
    if (!system_->toggle_maximize(*label)) return reply(not_found("window", *label));
    return reply(json_success(nullptr));
  }
  auto query = window_queries().find(command);
  if (query == window_queries().end()) return reply(text_failure("window." + command + " is not available"));
  // The list needs a name of its own: `window` points into it and is read until the reply is made.
  auto windows = system_->windows();
  const WindowFacts* window = find_label(windows, *label);
  if (!window) return reply(not_found("window", *label));
  reply(json_success(query->second(*window)));
}

void WebviewPlugin::handle(const std::string& command, const json& args, ReplyHandle reply) {
  if (command == "get_all_webviews") {
    json all = json::array();
    for (const auto& v : system_->webviews()) all.push_back({{"label", v.label}, {"windowLabel", v.window_label}});
    return reply(json_success(all));
  }
  const bool position = command == "webview_position";
  const bool size = command == "webview_size";
  const bool devtools = command == "internal_toggle_devtools";
  // Unknown commands are turned away before the label is read, the reverse of the order in the
  // window plugin.
  if (!position && !size && !devtools) return reply(text_failure("webview." + command + " is not available"));
  auto label = label_arg(args, command);
  if (!label) return reply(text_failure(label.error()));
  if (devtools) {
    if (!system_->toggle_devtools(*label)) return reply(not_found("webview", *label));
    return reply(json_success(nullptr));
  }
  auto views = system_->webviews();
  const WebviewFacts* view = find_label(views, *label);
  if (!view) return reply(not_found("webview", *label));
  // Only the position and size commands get this far, so not being the position command means the
  // size is wanted.
  reply(json_success(position ? position_json(view->position) : size_json(view->size)));
}

}  // namespace tolvane_lib::shell
