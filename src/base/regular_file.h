#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>

#include "base/expected.h"

namespace tolvane_lib::regular_file {

/// Files read from a repository are outside input: anything bigger than this is refused.
inline constexpr std::size_t kMaxBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

/// Why a read failed.
struct ReadFailure {
  int error = 0;           ///< the errno (ELOOP: the last component is a link); 0 when not an errno
  bool too_large = false;  ///< the file is over the cap
  std::size_t max_bytes = 0;

  /// The text an `io` error carries: the system's text with its number, or a short explanation.
  std::string message() const;
};

/// The bytes of the regular file at `path`, whose last component must not be a symbolic link;
/// a FIFO, device or folder fails at once instead of blocking.
Expected<std::string, ReadFailure> read(const std::filesystem::path& path,
                                        std::size_t max_bytes = kMaxBytes);

}  // namespace tolvane_lib::regular_file
