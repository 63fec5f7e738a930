#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"
#include "shell/embedded_files.h"

namespace tolvane_lib::shell {

/// Read-only lookup over a set of embedded interface files.
class AssetTable {
 public:
  explicit AssetTable(std::span<const EmbeddedFile> files) : files_(files) {}

  /// The file stored under `path` (which begins with "/"), or nullptr.
  const EmbeddedFile* find(std::string_view path) const;
  /// Every stored path, in table order.
  std::vector<std::string> paths() const;
  std::size_t size() const { return files_.size(); }

  /// The file's original bytes, decompressed now; an error text when the stream is corrupt.
  static Expected<std::string, std::string> decompress(const EmbeddedFile& file);

 private:
  std::span<const EmbeddedFile> files_;
};

}  // namespace tolvane_lib::shell
