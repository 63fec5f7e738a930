#pragma once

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

}  // namespace tolvane_lib::shell
