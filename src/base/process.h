#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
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

/// How long a child asked to end (SIGTERM, so that git removes its own locks) may take before
/// it is killed.
inline constexpr std::chrono::milliseconds kEndGrace{1000};

/// How long the outputs are still read after the child has exited: a background process it
/// left (a hook's `cmd &`) may hold the pipes open for good.
inline constexpr std::chrono::milliseconds kDrainAfterExit{250};

/// One change to a child's environment: `name` set to `value`, or removed when it has none.
struct EnvChange {
  std::string name;
  std::optional<std::string> value;

  bool operator==(const EnvChange&) const = default;
};

/// A request to stop a running child, made from another thread: the run waiting on the child
/// sees it at once. One signal stops every run that watches it, now or later.
class StopSignal {
 public:
  /// `before_kill`, when given, is called with a stopped child's id while the child (with its
  /// process group when it leads a new session) is frozen, just before it is ended: what it
  /// holds can be looked at then.
  explicit StopSignal(std::function<void(int)> before_kill = {});
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  /// Asks every run watching this signal to stop its child.
  void stop();
  bool stopped() const;
  /// Readable once stopped; -1 when the system gave no descriptor (then a run polls stopped()).
  int fd() const { return fd_; }
  /// The hook given at construction, if any.
  const std::function<void(int)>& before_kill() const { return before_kill_; }

 private:
  int fd_ = -1;
  std::function<void(int)> before_kill_;
  std::atomic<bool> stopped_{false};
};

/// How one child starts besides its program, arguments and folder.
struct RunOptions {
  /// Applied in order over the app's environment (with the widened PATH); the program is
  /// still looked up in the widened PATH.
  std::vector<EnvChange> env;
  /// The child leads a new session without a controlling terminal, so nothing it starts can
  /// open /dev/tty to prompt the user.
  bool new_session = false;
  /// Bytes for the child's stdin, then end-of-file; none means stdin reads /dev/null.
  std::optional<std::string_view> input;
  /// The child starts only when this is a folder the app can enter; otherwise the start
  /// fails with the system's error for it (ENOENT, ENOTDIR, EACCES …).
  std::optional<std::filesystem::path> required_folder;
  /// A child still running after this long is killed (with its process group when it leads a
  /// new session) and the run fails with std::errc::timed_out; none waits as long as it runs.
  std::optional<std::chrono::milliseconds> time_limit;
  /// How long the outputs are still read after the child has exited; what they hold at the
  /// end of it is read too.
  std::chrono::milliseconds drain_after_exit = kDrainAfterExit;
  /// When given and stopped, the child is ended (with its process group when it leads a new
  /// session) and the run fails with std::errc::operation_canceled.
  const StopSignal* stop = nullptr;
  /// Called on the waiting thread with each piece of standard error as it arrives (raw bytes,
  /// possibly cut inside a character); the whole text is still returned at the end.
  std::function<void(std::string_view)> on_stderr;
};


/// Runs external programs without a shell. Abstract so callers' logic can be tested
/// against a fake; the real implementation is SystemProcess.
class Process {
 public:
  virtual ~Process() = default;
  /// Runs `program` with `args` in `cwd` (or the app's folder) as `options` say, blocking
  /// until it ends; the OS error when it cannot be started or waited for. A failed write of
  /// the input (the child closed its stdin early) returns that error and drops the output.
  /// The child's exit ends the call: what its outputs hold by then, and what arrives during
  /// the drain after it, is its output, even when something it started keeps the pipes open.
  virtual RunResult run_with(const std::string& program, const std::vector<std::string>& args,
                             const std::optional<std::filesystem::path>& cwd,
                             const RunOptions& options) const = 0;

  /// run_with with stdin at end-of-file and the app's environment.
  RunResult run(const std::string& program, const std::vector<std::string>& args,
                const std::optional<std::filesystem::path>& cwd) const {
    return run_with(program, args, cwd, RunOptions{});
  }
  /// run_with feeding `input` to the child's stdin.
  RunResult run_with_stdin(const std::string& program, const std::vector<std::string>& args,
                           const std::optional<std::filesystem::path>& cwd,
                           std::string_view input) const {
    RunOptions options;
    options.input = input;
    return run_with(program, args, cwd, options);
  }
};

/// A child ready to start: the program as given, its arguments and folder, its PATH and the
/// environment changes on top.
struct Command {
  std::string program;
  std::vector<std::string> args;
  std::optional<std::filesystem::path> cwd;
  std::string path_env;
  std::vector<EnvChange> env;
};

/// The real Process: spawns children with the app's environment and a widened PATH.
class SystemProcess : public Process {
 public:
  SystemProcess() = default;
  /// `base_path` replaces the app's PATH as the start of every child's PATH.
  explicit SystemProcess(std::optional<std::string> base_path)
      : base_path_(std::move(base_path)) {}

  RunResult run_with(const std::string& program, const std::vector<std::string>& args,
                     const std::optional<std::filesystem::path>& cwd,
                     const RunOptions& options) const override;

  /// Prepares the child's description, reading the app's PATH now unless base_path is set;
  /// invalid_argument when any text that reaches the child holds a NUL, or an environment
  /// change's name is empty or holds "=".
  Expected<Command, std::error_code> build_command(
      const std::string& program, const std::vector<std::string>& args,
      const std::optional<std::filesystem::path>& cwd,
      const std::vector<EnvChange>& env = {}) const;

  const std::optional<std::string>& base_path() const { return base_path_; }

 private:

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
