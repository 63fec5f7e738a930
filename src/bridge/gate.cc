/*
 * Defines the permit pool that gated jobs share and builds the error for a job that ended without
 * a result.
 */
#include "bridge/gate.h"

#include <string>

namespace tolvane_lib::commands {

runtime::Semaphore BLOCKING_SLOTS(BLOCKING_SLOT_COUNT);

namespace detail {

AppError join_failed(const char* what) {
  return AppError::unexpected(std::string("background task join failed: ") +
                              (what ? what : "the job ended with an exception of unknown type"));
}

}  // namespace detail

}  // namespace tolvane_lib::commands
