#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>

#include "support/temp_dir.h"

namespace tolvane_tests {

/// True when the tests run as root, so that run_unprivileged takes another user's rights.
bool running_as_root();

/// The mode of a folder that a stranger may enter but not list, as a shared /home is (0711):
/// from the point of view of run_unprivileged's user. Without root that user owns the folder,
/// so the owner loses the right to list it (0311).
mode_t enter_only_mode();

/// Runs `body` in a forked child with an ordinary user's rights: as root, as the user nobody
/// (uid and gid 65534, no supplementary groups); otherwise as the tests' own user. The body's
/// result (0 to 255), or -1 when the child could not be started or its rights not dropped.
int run_unprivileged(const std::function<int()>& body);

/// A repository folder <tmp>/data/repo, holding locales/en/common.json ("{}") and
/// locales/de/common.json, under a temporary folder that run_unprivileged's user may enter but not
/// list (enter_only_mode); everything below it readable by all.
class EnterOnlyTree {
 public:
  EnterOnlyTree();
  ~EnterOnlyTree();
  EnterOnlyTree(const EnterOnlyTree&) = delete;
  EnterOnlyTree& operator=(const EnterOnlyTree&) = delete;

  const std::filesystem::path& repo() const { return repo_; }

 private:
  TempDir dir_{"tolvane-enter-only"};
  std::filesystem::path repo_;
};

}  // namespace tolvane_tests
