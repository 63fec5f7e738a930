/*
 * Answers process calls from a prepared table instead of starting programs. A call is turned into
 * its command line, recorded, and looked up under that text, so a call without an entry still
 * shows up in the record. The mutex guards only the record; the table is read without it and has
 * to be filled before calls run on other threads.
 */
#include "support/fake_process.h"

namespace tolvane_tests {

using tolvane_lib::unexpected;
using tolvane_lib::process::ProcessOutput;
using tolvane_lib::process::RunResult;

// Nothing is quoted, so the arguments {"a b"} and {"a", "b"} give the same text and share one
// table entry.
std::string command_line(const std::string& program, const std::vector<std::string>& args) {
  std::string line = program;
  for (const std::string& a : args) line += " " + a;
  return line;
}

FakeProcess& FakeProcess::answer(const std::string& line, std::string stdout_text,
                                 std::string stderr_text, int32_t code) {
  // A later answer or start failure for the same line replaces the earlier one.
  answers_.insert_or_assign(
      line, RunResult(ProcessOutput{std::move(stdout_text), std::move(stderr_text), code}));
  return *this;
}

FakeProcess& FakeProcess::fail_to_start(const std::string& line, std::errc error) {
  answers_.insert_or_assign(line, RunResult(unexpected(std::make_error_code(error))));
  return *this;
}

RunResult FakeProcess::run_with(const std::string& program, const std::vector<std::string>& args,
                                const std::optional<std::filesystem::path>& cwd,
                                const tolvane_lib::process::RunOptions& options) const {
  std::optional<std::string> input;
  if (options.input) input = std::string(*options.input);
  return respond({program, args, cwd, std::move(input), options.env, options.new_session,
                  options.required_folder});
}

RunResult FakeProcess::respond(ProcessCall call) const {
  // Built first, because the call is moved into the record below.
  std::string line = command_line(call.program, call.args);
  {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(call));
  }
  auto it = answers_.find(line);
  if (it == answers_.end()) {
    return unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  }
  return it->second;
}

std::vector<ProcessCall> FakeProcess::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

std::vector<std::string> FakeProcess::command_lines() const {
  std::vector<std::string> lines;
  for (const ProcessCall& c : calls()) lines.push_back(command_line(c.program, c.args));
  return lines;
}

}  // namespace tolvane_tests
