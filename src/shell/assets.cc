#include "shell/assets.h"

#include <algorithm>
#include <cstring>

#include <brotli/decode.h>

namespace tolvane_lib::shell {

const EmbeddedFile* AssetTable::find(std::string_view path) const {
  // The generator sorts by path, but tables built by hand need not be: a linear scan over a
  // few dozen entries costs nothing next to decompression.
  for (const EmbeddedFile& f : files_) {
    if (path == f.path) return &f;
  }
  return nullptr;
}

std::vector<std::string> AssetTable::paths() const {
  std::vector<std::string> out;
  out.reserve(files_.size());
  for (const EmbeddedFile& f : files_) out.emplace_back(f.path);
  return out;
}

Expected<std::string, std::string> AssetTable::decompress(const EmbeddedFile& file) {
  std::string out(file.original_size, '\0');
  size_t decoded = out.size();
  auto* dst = reinterpret_cast<uint8_t*>(out.data());
  BrotliDecoderResult r = BrotliDecoderDecompress(file.size, file.data, &decoded, dst);
  if (r != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.original_size) {
    return unexpected(std::string("corrupt embedded file ") + file.path);
  }
  return out;
}

}  // namespace tolvane_lib::shell
