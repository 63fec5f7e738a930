#pragma once

#include <functional>

#include "core/app_error.h"

namespace tolvane_lib {

/// Work a command prepared for the blocking pool: it runs once, off the caller's thread, and
/// its result goes back as the command's reply.
template <class T>
using BlockingJob = std::function<Result<T>()>;

}  // namespace tolvane_lib
