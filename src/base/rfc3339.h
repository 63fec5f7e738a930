#pragma once

#include <chrono>
#include <string>

namespace tolvane_lib::rfc3339 {

/// Whole seconds since 1970 plus `subsecond` in UTC as RFC 3339 ("2024-05-01T09:30:00Z",
/// "…:00.12Z"): a fraction only when the sub-second part is not zero, nanoseconds without
/// trailing zeros; "" for a year outside 0..9999.
std::string utc_text(std::chrono::sys_seconds seconds, std::chrono::nanoseconds subsecond);

/// `instant` as above ("2024-05-01T09:30:00Z", "…:00.12Z").
std::string utc_text(std::chrono::system_clock::time_point instant);

/// The current time as `utc_text` writes it.
std::string now_text();

}  // namespace tolvane_lib::rfc3339
