#pragma once

#include <functional>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/context.h"
#include "shell/window_plugin.h"

namespace tolvane_lib::shell {

/// WindowSystem over GTK: the one window "main" and its web view "main", as the shell holds
/// them at the moment of each query (none before the window exists or after it is closed).
class GtkWindowSystem : public WindowSystem {
 public:
  using WindowLookup = std::function<GtkWindow*()>;
  using ViewLookup = std::function<WebKitWebView*()>;

  GtkWindowSystem(const WindowConfig& config, WindowLookup window, ViewLookup view)
      : label_(config.label), maximizable_(config.maximizable), minimizable_(config.minimizable),
        window_(std::move(window)), view_(std::move(view)) {}

  std::vector<WindowFacts> windows() override;
  std::vector<WebviewFacts> webviews() override;
  std::vector<MonitorFacts> monitors() override;
  std::optional<MonitorFacts> primary_monitor() override;
  std::optional<PhysicalPosition> cursor_position() override;
  bool toggle_maximize(const std::string& label) override;
  bool toggle_devtools(const std::string& label) override;

 private:
  GtkWindow* window(const std::string& label) const;
  WebKitWebView* view(const std::string& label) const;

  std::string label_;
  bool maximizable_;
  bool minimizable_;
  WindowLookup window_;
  ViewLookup view_;
};

}  // namespace tolvane_lib::shell
