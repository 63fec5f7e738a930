#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/plugin.h"

namespace tolvane_lib::shell {

/// Sizes and positions are in physical pixels (logical pixels times the scale factor).
struct PhysicalSize {
  int64_t width = 0;
  int64_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct PhysicalPosition {
  int64_t x = 0;
  int64_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct MonitorFacts {
  std::optional<std::string> name;
  PhysicalPosition position;
  PhysicalSize size;
  PhysicalPosition work_position;
  PhysicalSize work_size;
  double scale_factor = 1;
};

/// One window as the window system reports it at the moment of the query.
struct WindowFacts {
  std::string label;
  std::string title;
  PhysicalPosition inner_position;
  PhysicalPosition outer_position;
  PhysicalSize inner_size;
  PhysicalSize outer_size;
  double scale_factor = 1;
  bool focused = false;
  bool maximized = false;
  bool minimized = false;
  bool fullscreen = false;
  bool visible = false;
  bool decorated = false;
  bool resizable = false;
  bool closable = false;
  bool maximizable = false;
  bool minimizable = false;
  bool always_on_top = false;
  bool enabled = false;
  std::string theme;  // "light" or "dark"
  std::optional<MonitorFacts> monitor;  // the monitor the window is on
};

/// One web view: its position inside its window and its size.
struct WebviewFacts {
  std::string label;
  std::string window_label;
  PhysicalPosition position;
  PhysicalSize size;
};

/// What the window and web-view plugins read from the desktop. Abstract so it can be mocked
/// out for tests; the real implementation is GtkWindowSystem. Main thread only.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  virtual std::vector<WindowFacts> windows() = 0;
  virtual std::vector<WebviewFacts> webviews() = 0;
  virtual std::vector<MonitorFacts> monitors() = 0;
  virtual std::optional<MonitorFacts> primary_monitor() = 0;
  /// The pointer's position on the screen; nullopt when the system cannot tell.
  virtual std::optional<PhysicalPosition> cursor_position() = 0;
  /// Maximizes the window, or restores it when it is maximized; false when there is none.
  virtual bool toggle_maximize(const std::string& label) = 0;
  /// Opens or closes the web view's inspector when developer tools are enabled; false when
  /// there is no such web view.
  virtual bool toggle_devtools(const std::string& label) = 0;
};

/// "light" or "dark" from the toolkit's settings: dark when the application prefers a dark
/// theme or the theme's name says it is dark.
std::string theme_from_settings(bool prefer_dark, const std::string& theme_name);

/// The monitor whose area holds the point, or nullopt.
std::optional<MonitorFacts> monitor_at(const std::vector<MonitorFacts>& monitors, double x, double y);

nlohmann::json monitor_json(const MonitorFacts& m);

/// The "window" plugin: the queries of the granted window commands ({"label"?}, default
/// "main") and `internal_toggle_maximize`.
class WindowPlugin : public Plugin {
 public:
  explicit WindowPlugin(std::shared_ptr<WindowSystem> system) : system_(std::move(system)) {}
  std::string name() const override { return "window"; }
  void handle(const std::string& command, const nlohmann::json& args, ReplyHandle reply) override;

 private:
  std::shared_ptr<WindowSystem> system_;
};

/// The "webview" plugin: `get_all_webviews`, `webview_position`, `webview_size` and
/// `internal_toggle_devtools` ({"label"?}, default "main").
class WebviewPlugin : public Plugin {
 public:
  explicit WebviewPlugin(std::shared_ptr<WindowSystem> system) : system_(std::move(system)) {}
  std::string name() const override { return "webview"; }
  void handle(const std::string& command, const nlohmann::json& args, ReplyHandle reply) override;

 private:
  std::shared_ptr<WindowSystem> system_;
};

}  // namespace tolvane_lib::shell
