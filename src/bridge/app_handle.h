#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "base/expected.h"

namespace tolvane_lib {

class KvStore;

/// A per-call channel that the interface created; values are delivered in send order.
class Channel {
 public:
  virtual ~Channel() = default;
  /// Sends one JSON text; false when the channel can no longer deliver (the page is gone).
  virtual bool send(std::string json_text) = 0;
};

/// What a command may use of the running application besides its arguments.
/// The shell implements it; tests supply their own.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  /// The per-user application data folder (not created here), or the resolver's error text.
  virtual Expected<std::filesystem::path, std::string> app_data_dir() const = 0;
  /// The one open store instance for `relative` (resolved against the data folder), opening
  /// and loading it on first use; or the plugin's error text.
  virtual Expected<std::shared_ptr<KvStore>, std::string> store(const std::string& relative) = 0;
  /// The channel with this id that the interface created for a call, or nullptr.
  virtual std::shared_ptr<Channel> channel(uint32_t id) = 0;
};

}  // namespace tolvane_lib
