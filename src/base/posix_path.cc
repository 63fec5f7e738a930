/*
 * Splitting and containment work on the path's text alone; only canonical() asks the file system,
 * so it fails for a path that does not exist.
 */
#include "base/posix_path.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace tolvane_lib::posix_path {

// The parts are views into `p`, which must outlive them; ".." is kept.
std::vector<std::string_view> components(std::string_view p) {
  std::vector<std::string_view> out;
  size_t i = 0;
  if (!p.empty() && p[0] == '/') out.emplace_back("/");
  while (i < p.size()) {
    while (i < p.size() && p[i] == '/') ++i;
    size_t start = i;
    while (i < p.size() && p[i] != '/') ++i;
    if (i == start) break;
    std::string_view part = p.substr(start, i - start);
    // out is empty only before the first part of a relative path.
    if (part != "." || out.empty()) out.push_back(part);
  }
  return out;
}

Expected<std::string, int> canonical(const std::string& path) {
  // realpath allocates this buffer with malloc, hence free.
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) return unexpected(errno);
  return std::string(resolved.get());
}

bool lies_inside(std::string_view path, std::string_view root) {
  // The general test below would want a slash at index 1, which "/x" lacks.
  if (root == "/") return path.starts_with('/');
  if (!path.starts_with(root)) return false;
  return path.size() == root.size() || path[root.size()] == '/';
}

}  // namespace tolvane_lib::posix_path
