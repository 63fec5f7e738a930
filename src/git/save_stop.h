#pragma once

#include <memory>
#include <string>

#include "base/expected.h"
#include "base/process.h"
#include "core/app_error.h"

namespace tolvane_lib::save_stop {

/// The signal that stops the save steps running in one repository while it is held; steps
/// of the same repository running at once share it.
class Claim {
 public:
  explicit Claim(std::string repo_path);
  ~Claim();
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;
  const process::StopSignal& signal() const { return *signal_; }

 private:
  std::string repo_path_;
  std::shared_ptr<process::StopSignal> signal_;
};

/// Stops the save steps now running in `repo_path` (their git and everything it started);
/// false when none runs.
bool stop(const std::string& repo_path);

/// Body of `cancel_save`: stop, answering nothing either way (a step that just ended needs
/// no stopping).
Result<Unit> cancel_save(std::string repo_path);

}  // namespace tolvane_lib::save_stop
