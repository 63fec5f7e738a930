/*
 * Finds the files in a folder tree that hold a given string, loading each candidate whole through
 * read_text.
 */
#include "support/test_app.h"

#include <algorithm>

#include "support/temp_dir.h"

namespace tolvane_tests {

std::vector<std::filesystem::path> files_containing(const std::filesystem::path& root,
                                                    const std::string& needle,
                                                    const std::vector<std::string>& skip) {
  namespace fs = std::filesystem;
  std::vector<fs::path> out;
  // With an error code, a root that cannot be opened gives an empty result instead of an
  // exception.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->is_directory() &&
        std::find(skip.begin(), skip.end(), it->path().filename().string()) != skip.end()) {
      // Without this call, `continue` would pass over the folder's own entry but still descend
      // into it.
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    if (read_text(it->path()).find(needle) != std::string::npos) out.push_back(it->path());
  }
  return out;
}

}  // namespace tolvane_tests
