#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/path_plugin.h"

namespace tolvane_lib::shell {

/// The origin the window's interface is served from.
inline constexpr std::string_view kAppOrigin = "app://localhost";
/// The development server's origin (development builds only).
inline constexpr std::string_view kDevServerOrigin = "http://localhost:1420";

/// True when WebDriver automation was asked for explicitly (TOLVANE_WEBDRIVER=1).
bool automation_requested(const EnvLookup& env);

/// What the view does with a navigation to `uri`.
enum class NavigationDecision { Load, OpenInBrowser, Refuse };

/// Keeps the window on the interface's own origin (and `dev_origin` when it is given);
/// a browser URL elsewhere goes to the user's browser, anything else is refused.
NavigationDecision decide_navigation(std::string_view uri, std::string_view dev_origin = {});

/// What WebKit tells of a navigation that would leave the interface.
struct NavigationAction {
  std::string_view uri;
  bool link_click = false;    ///< started by activating a link
  bool user_gesture = false;  ///< while the user's input was being handled
};

/// The links the user clicked in the window's top frame, as an isolated script there reports
/// them (kLinkClickScript). WebKit does not say which frame a navigation comes from, and a
/// subframe's page or a script can start a link navigation of its own; only one of these
/// reported clicks may send the user's browser somewhere.
class LinkClicks {
 public:
  /// How long a reported click waits for the navigation it starts.
  static constexpr int64_t kWaitMicroseconds = 2'000'000;

  /// The user clicked a link to `href` at `now` (monotonic microseconds).
  void clicked(std::string href, int64_t now);
  /// True when `uri` is the link reported last, no longer than kWaitMicroseconds before `now`.
  /// Either way the report is used up.
  bool take(std::string_view uri, int64_t now);

 private:
  std::optional<std::string> href_;
  int64_t at_ = 0;
};

/// Whether a navigation that decide_navigation sends to the browser goes there: only a link the
/// user clicked in the top frame, never a subframe's or one that a script started.
bool may_open_in_browser(const NavigationAction& action, LinkClicks& clicks, int64_t now);

/// The message handler and script world through which the top frame reports link clicks.
inline constexpr const char kLinkClickHandlerName[] = "tolvaneLinkClick";
inline constexpr const char kLinkClickWorld[] = "tolvane-link-clicks";

/// Runs in kLinkClickWorld of the top frame, out of reach of the page's own scripts: reports
/// the target of every click (and middle click) the user makes on a link.
inline constexpr const char kLinkClickScript[] = R"JS((() => {
  const handler = window.webkit.messageHandlers.tolvaneLinkClick;
  const report = (event) => {
    if (!event.isTrusted) return;
    for (const node of event.composedPath()) {
      if ((node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement) && node.href) {
        handler.postMessage(node.href);
        return;
      }
    }
  };
  window.addEventListener("click", report, true);
  window.addEventListener("auxclick", report, true);
})();)JS";

}  // namespace tolvane_lib::shell
