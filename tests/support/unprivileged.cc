/*
 * Runs code with reduced rights and builds a folder tree to try it on. The rights are dropped in a
 * forked child, so the test process keeps its own, and the tree's top mode depends on whether that
 * process is root.
 */
#include "support/unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace tolvane_tests {

namespace {
constexpr uid_t kNobody = 65534;
}

bool running_as_root() { return ::geteuid() == 0; }

mode_t enter_only_mode() { return running_as_root() ? 0711 : 0311; }

int run_unprivileged(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    // Groups go before the user id, because after setuid the child may no longer change them.
    if (running_as_root() &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(255);
    }
    ::_exit(body() & 0xff);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // Death by a signal gives -1, as does exit code 255, which the child uses for a failed drop.
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
  return WEXITSTATUS(status);
}

EnterOnlyTree::EnterOnlyTree() : repo_(dir_.path() / "data" / "repo") {
  for (const char* language : {"en", "de"}) write_text(repo_ / "locales" / language / "common.json", "{}");
  namespace fs = std::filesystem;
  // Explicit modes override the umask; the walk covers en, locales, repo and data.
  for (fs::path folder = repo_ / "locales" / "en"; folder != dir_.path(); folder = folder.parent_path()) {
    fs::permissions(folder, fs::perms(0755));
  }
  fs::permissions(repo_ / "locales" / "de", fs::perms(0755));
  for (const char* language : {"en", "de"}) fs::permissions(repo_ / "locales" / language / "common.json", fs::perms(0644));
  fs::permissions(dir_.path(), fs::perms(enter_only_mode()));
}

// The temporary folder can only be removed while it can be listed.
EnterOnlyTree::~EnterOnlyTree() { std::filesystem::permissions(dir_.path(), std::filesystem::perms(0700)); }

}  // namespace tolvane_tests
