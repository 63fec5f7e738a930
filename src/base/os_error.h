#pragma once

#include <string>
#include <system_error>

namespace tolvane_lib {

/// The system's text for an error number followed by the number, as the interface shows it.
inline std::string os_error_text(int error) {
  return std::system_category().message(error) + " (os error " + std::to_string(error) + ")";
}

/// os_error_text of an error the process runner or the file layer reported.
inline std::string os_error_text(const std::error_code& error) { return os_error_text(error.value()); }

}  // namespace tolvane_lib
