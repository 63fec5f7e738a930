#pragma once

#include <string>
#include <string_view>

#include "base/expected.h"

namespace tolvane_lib::url_policy {

/// Accepts exactly the URLs that may be handed to the user's browser: an absolute http or https
/// URL (scheme in any case) with a host, and no whitespace or control characters anywhere.
/// Otherwise returns a sentence that says why the URL is refused.
Expected<Unit, std::string> check_browser_url(std::string_view url);

/// True when `check_browser_url` accepts `url`.
bool is_browser_url(std::string_view url);

}  // namespace tolvane_lib::url_policy
