/*
 * Runs git's porcelain v2 status for one working tree and reduces the output to a branch name and
 * four counts. git_status supplies the system process runner to git_status_with, which turns a
 * failed start or a non-zero exit into an error and otherwise hands stdout to parse_git_status.
 * The parser walks the NUL-separated fields once and asks is_submodule_pointer_drift which changed
 * entries to leave uncounted.
 */
#include "git/git_status.h"

#include <utility>

#include "base/ascii.h"
#include "git/git_runner.h"

namespace tolvane_lib::git_status {

namespace {

constexpr std::string_view kBranchHead = "# branch.head ";
constexpr std::string_view kDetached = "(detached)";
// Used only to name the command in errors, without the "-C" part. The arguments that run are
// listed separately in git_status_with, so both must change together.
constexpr std::string_view kCommandLine = "git status --porcelain=v2 --branch -z";

using ascii::is_space;
using ascii::trim;

}  // namespace

void to_json(nlohmann::ordered_json& j, const WorkingTreeStatus& status) {
  j = nlohmann::ordered_json::object();
  j["currentBranch"] = status.current_branch ? nlohmann::ordered_json(*status.current_branch)
                                             : nlohmann::ordered_json(nullptr);
  j["isDirty"] = status.is_dirty;
  j["untrackedCount"] = status.untracked_count;
  j["modifiedCount"] = status.modified_count;
  j["stagedCount"] = status.staged_count;
  j["conflictedCount"] = status.conflicted_count;
}

bool is_submodule_pointer_drift(std::string_view record) {
  size_t first = record.find(' ');
  if (first == std::string_view::npos) return false;
  size_t second = record.find(' ', first + 1);
  if (second == std::string_view::npos) return false;
  std::string_view rest = record.substr(second + 1);
  // For "1 .M SC.. 160000" this gives "SC..". When no space follows, find returns npos and substr
  // takes everything left, so a record ending in this field is still read.
  std::string_view field = rest.substr(0, rest.find(' '));
  return field.size() == 4 && field[0] == 'S' && field[2] == '.' && field[3] == '.';
}

WorkingTreeStatus parse_git_status(std::string_view text) {
  WorkingTreeStatus status;
  size_t pos = 0;
  // The next NUL-separated field, or none once the text is used up.
  auto next_field = [&]() -> std::optional<std::string_view> {
    // Strictly greater, so the position just past a trailing NUL still yields one empty field,
    // which the loop skips. Taking the last field moves pos past the size and ends the loop.
    if (pos > text.size()) return std::nullopt;
    size_t end = text.find('\0', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view field = text.substr(pos, end - pos);
    pos = end + 1;
    return field;
  };

  while (auto field = next_field()) {
    std::string_view record = *field;
    if (record.empty()) continue;
    if (record.starts_with(kBranchHead)) {
      std::string_view head = trim(record.substr(kBranchHead.size()));
      if (head == kDetached) {
        status.current_branch.reset();
      } else {
        status.current_branch = std::string(head);
      }
      continue;
    }
    switch (record[0]) {
      case '1':
      case '2': {
        // Drift skips the counting only: a "2" record must still reach next_field below, or its
        // previous path would be parsed as a record.
        if (!is_submodule_pointer_drift(record)) {
          char x = record.size() >= 4 ? record[2] : '.';
          char y = record.size() >= 4 ? record[3] : '.';
          if (x != '.') ++status.staged_count;
          if (y != '.') ++status.modified_count;
        }
        // A rename or copy carries its previous path as the next field; it is no record.
        if (record[0] == '2') next_field();
        break;
      }
      case '?':
        ++status.untracked_count;
        break;
      case 'u':
        ++status.conflicted_count;
        break;
      default:
        // Other headers ("# branch.oid" …), ignored entries ("!") and anything unknown.
        break;
    }
  }
  status.is_dirty = status.untracked_count > 0 || status.modified_count > 0 ||
                    status.staged_count > 0 || status.conflicted_count > 0;
  return status;
}

Result<WorkingTreeStatus> git_status_with(const process::Process& process,
                                          const std::string& repo_path) {
  auto output = git_runner::run_git(process, repo_path,
                                    {"status", "--porcelain=v2", "--branch", "-z"});
  if (!output) return unexpected(std::move(output).error());
  // Checked before parsing, so whatever an unsuccessful run printed to stdout is never counted.
  if (output->code != 0) {
    return unexpected(git_runner::process_failure(std::string(kCommandLine), *output));
  }
  return parse_git_status(output->stdout_text);
}

Result<WorkingTreeStatus> git_status(const std::string& repo_path) {
  return git_status_with(process::SystemProcess{}, repo_path);
}

}  // namespace tolvane_lib::git_status
