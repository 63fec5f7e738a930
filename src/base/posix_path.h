#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"

namespace tolvane_lib::posix_path {

/// The path's components: a leading "/" as its own component; empty components and "." dropped,
/// except a "." that begins a relative path.
std::vector<std::string_view> components(std::string_view path);

/// The canonical absolute form of `path` (links resolved), or the errno of the failure.
Expected<std::string, int> canonical(const std::string& path);

/// True when the canonical absolute `path` is `root` or lies below it, by whole components
/// ("/a/bc" is not inside "/a/b").
bool lies_inside(std::string_view path, std::string_view root);

}  // namespace tolvane_lib::posix_path
