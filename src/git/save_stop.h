#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/expected.h"
#include "base/process.h"
#include "core/app_error.h"

namespace tolvane_lib::save_stop {

/// The identity of one index lock file: which file it is and when it was last written. A lock
/// another git makes later is another file, or the same inode written at another time.
struct LockIdentity {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  long long mtime_ns = 0;
  bool operator==(const LockIdentity&) const = default;
};

/// The identity of the lock at `path` now, or none when there is none.
std::optional<LockIdentity> lock_identity(const std::string& path);

/// True when a process of the group `group` has the file `identity` names open.
bool group_holds(int group, const LockIdentity& identity);

/// The signal that stops the save steps running in one repository while it is held; steps
/// of the same repository running at once share it. While a stopped git is frozen, the
/// repository's index lock is noted when that git (or anything it started) holds it.
class Claim {
 public:
  explicit Claim(std::string repo_path);
  ~Claim();
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;
  const process::StopSignal& signal() const { return *signal_; }

  /// After a stopped step: removes the index lock its killed git left behind (the very file
  /// noted while that git held it); any other lock stays. The path of a lock left in place
  /// because it is someone else's, or none.
  std::optional<std::string> settle_lock() const;

 private:
  std::string repo_path_;
  std::shared_ptr<process::StopSignal> signal_;
};

/// The text that tells the user another program holds the clone's index, at `lock`.
std::string held_elsewhere_text(const std::string& lock);

/// Runs `step` (given the stop signal) stoppably. When it was stopped, the index lock its own
/// killed git left is removed, so that the undo after it can reset the index; another
/// program's lock is left alone and named in the failure.
template <class Step>
auto run_stoppable(const std::string& repo_path, Step step) {
  Claim claim(repo_path);
  auto result = step(&claim.signal());
  if (!result && claim.signal().stopped()) {
    if (auto foreign = claim.settle_lock()) {
      using R = decltype(result);
      return R(unexpected(AppError::unexpected(held_elsewhere_text(*foreign))));
    }
  }
  return result;
}

/// Stops the save steps now running in `repo_path` (their git and everything it started);
/// false when none runs.
bool stop(const std::string& repo_path);

/// Body of `cancel_save`: stop, answering nothing either way (a step that just ended needs
/// no stopping).
Result<Unit> cancel_save(std::string repo_path);

}  // namespace tolvane_lib::save_stop
