#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tolvane_lib::shell {

/// One file of the interface build as the executable carries it.
struct EmbeddedFile {
  const char* path;            // begins with "/", such as "/assets/index-….js"
  const uint8_t* data;         // Brotli stream of the file
  std::size_t size;            // bytes of `data`
  std::size_t original_size;   // bytes after decompression
};

/// The interface files compiled into this executable, sorted by path.
std::span<const EmbeddedFile> embedded_files();

/// The 32×32 default window icon as RGBA pixels, row by row (4,096 bytes).
std::span<const uint8_t> default_window_icon_rgba();

}  // namespace tolvane_lib::shell
