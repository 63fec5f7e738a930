#pragma once

#include <functional>
#include <string>

namespace tolvane_lib {

/// The answer to one IPC call. `body` is compact JSON text: the success value when `ok`,
/// otherwise the failure value (an AppError object or a JSON string). A success over the bulk
/// path may instead be a frame (base/frame.h), marked `framed`.
struct Reply {
  bool ok = false;
  std::string body;
  bool framed = false;
};

/// Answers one pending call exactly once; may be called from any thread.
using ReplyHandle = std::function<void(Reply)>;

}  // namespace tolvane_lib
