/*
 * Moves the resolver's folder out, or wraps its error text as an `io` error.
 */
#include "core/app_handle.h"

namespace tolvane_lib {

Result<std::filesystem::path> app_data_dir(AppHandle& app) {
  auto dir = app.app_data_dir();
  if (!dir) return unexpected(AppError::io("app_data_dir", std::move(dir).error()));
  return std::move(*dir);
}

}  // namespace tolvane_lib
