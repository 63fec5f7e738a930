#pragma once

#include <webkit2/webkit2.h>

namespace tolvane_lib::shell {

/// Sets how the web view draws the page; called on each new view's settings.
void apply_view_settings(WebKitSettings* settings);

}  // namespace tolvane_lib::shell
