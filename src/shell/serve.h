#pragma once

#include <string>
#include <string_view>

#include "base/expected.h"
#include "shell/assets.h"

namespace tolvane_lib::shell {

/// `text` with every "%XX" escape decoded; malformed escapes stay as they are and byte
/// sequences that are not UTF-8 become U+FFFD.
std::string percent_decode(std::string_view text);

/// The content type for the extension of `path` ("application/octet-stream" when unknown).
std::string_view content_type_for(std::string_view path);

/// The table path that answers a request for `request_path`, and whether it is the page
/// served in place of a missing file.
struct ServeTarget {
  std::string path;
  bool fallback = false;
};

/// Chooses the file for a request path: strips one trailing "/", percent-decodes, maps "" to
/// index.html, strips one leading "/", then tries "/p", "/p.html", "/p/index.html" and
/// otherwise falls back to "/index.html".
ServeTarget choose_file(std::string_view request_path, const AssetTable& table);

/// One answered request.
struct ServedFile {
  std::string bytes;
  std::string content_type;
  std::string path;       // the table path that was served
  bool fallback = false;  // index.html served for a path with no file
};

/// Answers a request from `table`, decompressing the file now; fails only when the table has
/// no index.html or a stored stream is corrupt.
Expected<ServedFile, std::string> serve(std::string_view request_path, const AssetTable& table);

}  // namespace tolvane_lib::shell
