#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/expected.h"

namespace tolvane_lib::process {

/// What a finished child left behind. The texts are named *_text because `stdout` and
/// `stderr` are macros on some C libraries.
struct ProcessOutput {
  std::string stdout_text;  // standard output, UTF-8 with each invalid sequence as U+FFFD
  std::string stderr_text;  // standard error, decoded the same way
  int32_t code = 0;         // exit code 0..255, or -1 when a signal ended the child

  bool operator==(const ProcessOutput&) const = default;
};

/// An operating-system error (errno value in the system category, with its message), or
/// std::errc::invalid_argument for a NUL inside the program, an argument or a path.
using RunResult = Expected<ProcessOutput, std::error_code>;

/// Runs external programs without a shell. Abstract so callers' logic can be tested
/// against a fake; the real implementation is SystemProcess.
class Process {
 public:
  virtual ~Process() = default;
  /// Runs `program` with `args` in `cwd` (or the app's folder) with stdin at end-of-file,
  /// blocking until it ends; the OS error when it cannot be started or waited for.
  virtual RunResult run(const std::string& program, const std::vector<std::string>& args,
                        const std::optional<std::filesystem::path>& cwd) const = 0;
  /// Like run, but the child's stdin receives `input` and then end-of-file; a failed write
  /// (the child closed its input early) returns that error and drops the output.
  virtual RunResult run_with_stdin(const std::string& program,
                                   const std::vector<std::string>& args,
                                   const std::optional<std::filesystem::path>& cwd,
                                   std::string_view input) const = 0;
};

/// A child ready to start: the program as given, its arguments and folder, and its PATH.
struct Command {
  std::string program;
  std::vector<std::string> args;
  std::optional<std::filesystem::path> cwd;
  std::string path_env;
};

/// The real Process: spawns children with the app's environment and a widened PATH.
class SystemProcess : public Process {
 public:
  SystemProcess() = default;
  /// `base_path` replaces the app's PATH as the start of every child's PATH.
  explicit SystemProcess(std::optional<std::string> base_path)
      : base_path_(std::move(base_path)) {}

  RunResult run(const std::string& program, const std::vector<std::string>& args,
                const std::optional<std::filesystem::path>& cwd) const override;
  RunResult run_with_stdin(const std::string& program, const std::vector<std::string>& args,
                           const std::optional<std::filesystem::path>& cwd,
                           std::string_view input) const override;

  /// Prepares the child's description, reading the app's PATH now unless base_path is set;
  /// invalid_argument when any text that reaches the child holds a NUL.
  Expected<Command, std::error_code> build_command(
      const std::string& program, const std::vector<std::string>& args,
      const std::optional<std::filesystem::path>& cwd) const;

  const std::optional<std::string>& base_path() const { return base_path_; }

 private:
  RunResult spawn_and_collect(const std::string& program, const std::vector<std::string>& args,
                              const std::optional<std::filesystem::path>& cwd,
                              const std::string_view* input) const;

  std::optional<std::string> base_path_;
};

/// The folders appended to every child's PATH when missing, in append order.
inline constexpr std::string_view kStandardFolders[] = {
    "/opt/homebrew/bin", "/usr/local/bin", "/opt/homebrew/sbin", "/usr/local/sbin",
    "/usr/bin",          "/bin",           "/usr/sbin",          "/sbin",
};

/// The child's PATH for a starting text (nullopt = no PATH at all): its entries verbatim,
/// then each standard folder that is not already the same path as an entry.
std::string child_path(const std::optional<std::string>& starting);

/// True when `a` and `b` have equal components: repeated and trailing separators and "."
/// components don't count (a leading "." of a relative path does); case matters.
bool same_path(std::string_view a, std::string_view b);

/// The file to execute for `program` under the PATH text `path_env`: a program holding a
/// "/" as is, else the first executable regular file in the entries (relative entries
/// resolved against `cwd` when given); not found / permission denied otherwise.
Expected<std::string, std::error_code> resolve_program(
    const std::string& program, std::string_view path_env,
    const std::optional<std::filesystem::path>& cwd);


/// Makes writes to a closed pipe fail with EPIPE instead of ending the app.
void ignore_sigpipe();

}  // namespace tolvane_lib::process
