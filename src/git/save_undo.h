#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/expected.h"
#include "base/process.h"
#include "core/app_error.h"
#include "git/save_fs.h"

namespace tolvane_lib::save_undo {

/// What undoing an unfinished save did: the files put back as they were (removed when the save
/// created them); those left alone because they changed after the save wrote them; those a
/// hook rewrote that still hold the save's text in the hook's layout (kept, for the next Save
/// to commit as they are); those that could not be put back yet (they stay recorded) and why;
/// and where an unreadable record was set aside.
struct UndoReport {
  std::vector<std::string> restored;
  std::vector<std::string> left;
  std::vector<std::string> offered;
  std::vector<std::string> unfinished;
  std::string reason;
  std::optional<std::string> set_aside;
  bool operator==(const UndoReport&) const = default;
};

/// {restored, left, offered, unfinished, reason, setAside}.
void to_json(nlohmann::ordered_json& j, const UndoReport& report);

/// Undoes what the record names and no commit holds, file by file: a file that still holds
/// exactly what the save wrote gets its earlier bytes back (or is removed when the save
/// created it); a file the save staged gets HEAD's index entry back, also when the file was
/// already back. A file that changed since is left and named, unless it still holds the
/// written JSON value (a hook's rewrite): that one is offered and stays recorded. A file HEAD
/// holds is settled. Only settled files leave the record; a file whose file or index could not
/// be put back stays, named in `unfinished`, for the next try. No record: nothing happens.
Result<UndoReport> undo_save_writes_with(const std::string& repo_path,
                                         const process::Process& process, save::SaveFs& fs);

/// The command body, over the real file system and a SystemProcess.
Result<UndoReport> undo_save_writes(const std::string& repo_path);

}  // namespace tolvane_lib::save_undo
