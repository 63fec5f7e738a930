/*
 * Undoes a save that no commit holds yet, working from the stored record. Each recorded file is
 * judged by its text on disk and by the object ids git has for it in HEAD and in the index, then
 * put back, left alone or kept for later. Index entries are reset together after the files, and
 * the record is rewritten last with what is still unsettled. An error returned before that point
 * leaves the stored record whole, so the undo can be run again.
 */
#include "git/save_undo.h"

#include <algorithm>
#include <map>
#include <utility>

#include "base/ascii.h"
#include "base/text.h"
#include "git/git_runner.h"
#include "git/json_layout.h"
#include "git/save_record.h"

namespace tolvane_lib::save_undo {

using save::WrittenFile;

// The setAside key is present in either case, null when no unreadable record was moved.
void to_json(nlohmann::ordered_json& j, const UndoReport& report) {
  j = nlohmann::ordered_json{{"restored", report.restored},
                             {"left", report.left},
                             {"offered", report.offered},
                             {"unfinished", report.unfinished},
                             {"reason", report.reason},
                             {"setAside", report.set_aside ? nlohmann::ordered_json(*report.set_aside)
                                                           : nlohmann::ordered_json(nullptr)}};
}

namespace {

// "<mode> SP <type or oid> …TAB<path>" records of ls-tree and ls-files -s: path → object id.
std::map<std::string, std::string> object_ids(std::string_view text, int oid_field) {
  // `oid_field` counts from zero among the space-separated fields before the tab: 2 for ls-tree
  // ("100644 blob <oid>"), 1 for ls-files -s ("100644 <oid> 0").
  std::map<std::string, std::string> ids;
  for (std::string_view record : text::split(text, '\0')) {
    size_t tab = record.find('\t');
    // An empty piece, such as one after the last NUL, has no tab and is skipped.
    if (tab == std::string_view::npos) continue;
    std::vector<std::string_view> fields = text::split(record.substr(0, tab), ' ');
    if (static_cast<int>(fields.size()) <= oid_field) continue;
    ids[std::string(record.substr(tab + 1))] = std::string(fields[oid_field]);
  }
  return ids;
}

// Runs a git listing limited to `paths`. `may_fail` turns a non-zero exit into an empty map; git
// not running at all is an error either way.
Result<std::map<std::string, std::string>> listed_ids(const process::Process& process,
                                                      const std::string& repo_path,
                                                      std::vector<std::string> args,
                                                      const std::vector<std::string>& paths,
                                                      int oid_field, bool may_fail) {
  // Ends the options and revisions, so that a path cannot be read as either.
  args.push_back("--");
  const std::vector<std::string> specs = git_runner::literal_pathspecs(paths);
  args.insert(args.end(), specs.begin(), specs.end());
  auto out = git_runner::run_git(process, repo_path, args);
  if (!out) return unexpected(std::move(out).error());
  // ls-tree fails on a branch with no commit yet: HEAD then holds nothing.
  if (out->code != 0) {
    if (may_fail) return std::map<std::string, std::string>{};
    return unexpected(git_runner::trimmed_process_failure("git " + args[0], *out));
  }
  return object_ids(out->stdout_text, oid_field);
}

/// The failure in a few words for the editor's notice.
std::string why(const AppError& error) {
  const nlohmann::json j = to_json(error);
  // A missing or non-string key gives an empty text, which moves `why` on to its next form:
  // message, then command with its stderr summary, then the whole JSON.
  auto text = [&](const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (!text("message").empty()) return text("message");
  if (!text("command").empty()) return text("command") + ": " + text("stderr_summary");
  // The replace handler keeps dump from throwing on bytes that are not UTF-8.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Ids are compared instead of raw texts because filters can change what git stores: where line
// endings are normalised, "{}\r\n" gets the id of "{}\n". Without -w, hash-object stores nothing.
Result<std::string> object_id(const process::Process& process, const std::string& repo_path,
                              const std::string& path, const std::string& text) {
  // The object git would store for the text, through the path's own filters.
  auto hashed = git_runner::run_git(process, repo_path, {"hash-object", "--path=" + path, "--stdin"}, text);
  if (!hashed) return unexpected(std::move(hashed).error());
  if (hashed->code != 0) return unexpected(git_runner::trimmed_process_failure("git hash-object", *hashed));
  return std::string(ascii::trim(hashed->stdout_text));
}

}  // namespace

Result<UndoReport> undo_save_writes_with(const std::string& repo_path,
                                         const process::Process& process, save::SaveFs& fs) {
  auto loaded = save_record::load_record(repo_path);
  if (!loaded) return unexpected(std::move(loaded).error());
  UndoReport report;
  report.set_aside = loaded->set_aside;
  // Nothing to undo: no git is run, and the report carries at most the path of a record set aside.
  if (!loaded->record) return report;
  auto path = save_record::record_path(repo_path);
  if (!path) return unexpected(std::move(path).error());
  const std::vector<WrittenFile>& files = loaded->record->files;

  std::vector<std::string> paths;
  for (const WrittenFile& file : files) paths.push_back(file.path);
  // Both listings are taken once, before any file is touched. On a branch with no commit the HEAD
  // map is empty, so no file counts as committed.
  auto head = listed_ids(process, repo_path, {"ls-tree", "-z", "HEAD"}, paths, 2, true);
  if (!head) return unexpected(std::move(head).error());
  auto index = listed_ids(process, repo_path, {"ls-files", "-s", "-z"}, paths, 1, false);
  if (!index) return unexpected(std::move(index).error());
  // An empty id means the path is not listed, which is why HEAD's id is checked for being empty
  // before it is compared.
  auto id_in = [](const std::map<std::string, std::string>& ids, const std::string& file) {
    auto it = ids.find(file);
    return it == ids.end() ? std::string() : it->second;
  };

  // `remaining` becomes the new record, so a file not added to it is forgotten. `unstage` collects
  // the files whose index entry must go back to HEAD's.
  save_record::SaveRecord remaining;
  std::vector<WrittenFile> unstage;
  auto unfinished = [&](const WrittenFile& file, const AppError& error) {
    remaining.files.push_back(file);
    report.unfinished.push_back(file.path);
    // Only the first failure is told; later files are still listed as unfinished.
    if (report.reason.empty()) report.reason = file.path + ": " + why(error);
  };
  for (const WrittenFile& file : files) {
    auto now = save::read_file_with(repo_path, file.path, fs);
    if (!now) {
      unfinished(file, now.error());
      continue;
    }
    auto written_id = object_id(process, repo_path, file.path, file.written);
    // Files already put back in this run are no trouble for the next one: they then equal their
    // `before`, and just their index entry is looked at.
    if (!written_id) return unexpected(std::move(written_id).error());
    const std::string in_head = id_in(*head, file.path);
    const std::string staged = id_in(*index, file.path);
    if (!in_head.empty() && in_head == *written_id) continue;  // a commit holds it
    // The file still holds exactly what the save wrote, so putting `before` back loses no later
    // edit.
    if (*now == file.written) {
      if (auto put = save::put_back_with(repo_path, file.path, file.before, fs); !put) {
        unfinished(file, put.error());
        continue;
      }
      report.restored.push_back(file.path);
    } else if (*now != file.before) {
      // A hook that reformatted the file keeps the save's value in its own layout.
      if (*now && json_layout::same_value(**now, file.written)) {
        // The rewritten text needs an id of its own: {"a":"B"} and {"a": "B"} are the same value
        // but different objects, and a commit may hold either.
        auto now_id = object_id(process, repo_path, file.path, **now);
        if (!now_id) return unexpected(std::move(now_id).error());
        if (!in_head.empty() && in_head == *now_id) continue;  // a commit holds it as it is
        report.offered.push_back(file.path);
        // An offered file keeps its new text on disk and its entry in the record, so a later undo
        // or commit can still settle it.
        remaining.files.push_back(file);
        // The index goes back to HEAD's whoever staged the rewrite: the next Save stages it.
        if (staged == *written_id || staged == *now_id) unstage.push_back(file);
        continue;
      }
      // Someone else's text is not overwritten, and the entry is dropped from the record unless
      // the reset below fails.
      report.left.push_back(file.path);
    }
    // Back as it was (now or earlier): the index must not keep the save's text.
    if (staged == *written_id) unstage.push_back(file);
  }
  if (!unstage.empty()) {
    std::vector<std::string> paths_to_unstage;
    for (const WrittenFile& file : unstage) paths_to_unstage.push_back(file.path);
    // With paths given, reset changes index entries alone, not the work tree; a path HEAD lacks
    // leaves the index.
    std::vector<std::string> args = {"reset", "--quiet", "--"};
    for (std::string& spec : git_runner::literal_pathspecs(paths_to_unstage)) args.push_back(std::move(spec));
    auto reset = git_runner::run_git(process, repo_path, args);
    std::optional<AppError> failed;
    if (!reset) {
      failed = std::move(reset).error();
    } else if (reset->code != 0) {
      failed = git_runner::trimmed_process_failure("git reset", *reset);
    }
    if (failed) {
      // The files are back but the index is not: they stay recorded for the next try.
      for (const WrittenFile& file : unstage) {
        // An offered file may already be in `remaining`; adding it again would record the path
        // twice.
        bool kept = std::any_of(remaining.files.begin(), remaining.files.end(),
                                [&](const WrittenFile& k) { return k.path == file.path; });
        if (!kept) remaining.files.push_back(file);
        if (std::find(report.unfinished.begin(), report.unfinished.end(), file.path) == report.unfinished.end()) {
          report.unfinished.push_back(file.path);
        }
      }
      if (report.reason.empty()) report.reason = why(*failed);
    }
  }
  // An empty `remaining` removes the record file. If storing fails, all recorded files are
  // reported unfinished, even those put back, because the record could not be brought up to date;
  // the call still returns the report.
  if (auto stored = save_record::store_record(*path, remaining); !stored) {
    if (report.reason.empty()) report.reason = why(stored.error());
    for (const WrittenFile& file : files) {
      if (std::find(report.unfinished.begin(), report.unfinished.end(), file.path) == report.unfinished.end()) {
        report.unfinished.push_back(file.path);
      }
    }
  }
  return report;
}

Result<UndoReport> undo_save_writes(const std::string& repo_path) {
  save::RealSaveFs fs;
  return undo_save_writes_with(repo_path, process::SystemProcess(std::nullopt), fs);
}

}  // namespace tolvane_lib::save_undo
