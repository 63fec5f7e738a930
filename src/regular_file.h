#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "expected.h"

namespace tolvane_lib::regular_file {

/// Files read from a repository are outside input: anything bigger than this is refused.
inline constexpr std::size_t kMaxBytes = 4 * 1024 * 1024;

/// The bytes of the regular file at `path`, whose last component must not be a symbolic link;
/// a FIFO, device or folder fails at once instead of blocking. The system's error text, or a
/// short explanation, on failure.
Expected<std::string, std::string> read(const std::filesystem::path& path,
                                        std::size_t max_bytes = kMaxBytes);

}  // namespace tolvane_lib::regular_file
