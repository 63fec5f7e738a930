#pragma once

#include <string>

#include "core/app_error.h"

namespace tolvane_tests {

/// The text of an unexpected error, or a marker when the error is of another kind, so that a
/// failed expectation shows what went wrong.
inline std::string unexpected_message(const tolvane_lib::AppError& error) {
  const auto* u = error.as<tolvane_lib::AppError::Unexpected>();
  return u ? u->message : "<not unexpected>";
}

}  // namespace tolvane_tests
