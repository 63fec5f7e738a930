#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/process.h"

namespace tolvane_tests {

/// One call a FakeProcess received.
struct ProcessCall {
  std::string program;
  std::vector<std::string> args;
  std::optional<std::filesystem::path> cwd;
  std::optional<std::string> input;  ///< set only when the caller fed stdin
  std::vector<tolvane_lib::process::EnvChange> env;  ///< the environment changes, in order
  bool new_session = false;
  std::optional<std::filesystem::path> required_folder;

  bool operator==(const ProcessCall&) const = default;
};

/// A Process that answers from a table keyed by the program and its arguments joined with
/// single spaces ("git --version"); a call without an entry cannot be started (ENOENT).
/// Records every call in order.
class FakeProcess : public tolvane_lib::process::Process {
 public:
  /// Answers `command_line` with this output.
  FakeProcess& answer(const std::string& command_line, std::string stdout_text,
                      std::string stderr_text = "", int32_t code = 0);
  /// Answers `command_line` with a start failure.
  FakeProcess& fail_to_start(const std::string& command_line,
                             std::errc error = std::errc::no_such_file_or_directory);

  tolvane_lib::process::RunResult run_with(
      const std::string& program, const std::vector<std::string>& args,
      const std::optional<std::filesystem::path>& cwd,
      const tolvane_lib::process::RunOptions& options) const override;

  /// The calls so far, oldest first.
  std::vector<ProcessCall> calls() const;
  /// The calls so far as command lines ("gh auth status").
  std::vector<std::string> command_lines() const;

 private:
  tolvane_lib::process::RunResult respond(ProcessCall call) const;

  std::map<std::string, tolvane_lib::process::RunResult> answers_;
  mutable std::mutex mu_;
  mutable std::vector<ProcessCall> calls_;
};

/// `program` and `args` joined with single spaces.
std::string command_line(const std::string& program, const std::vector<std::string>& args);

}  // namespace tolvane_tests
