#pragma once

#include <string>
#include <system_error>

namespace tolvane_lib {

/// The system's text for an error number followed by the number, as the interface shows it.
inline std::string os_error_text(int error) {
  return std::system_category().message(error) + " (os error " + std::to_string(error) + ")";
}

}  // namespace tolvane_lib
