#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/expected.h"
#include "base/process.h"
#include "core/app_error.h"
#include "git/save_fs.h"

namespace tolvane_lib::save_record {

/// What a save wrote that no commit holds yet, kept in the repository's git folder from just
/// before the first file is written until the commit holds them (or they are put back), so
/// that a run that fails or is killed in between can be undone.
struct SaveRecord {
  std::vector<save::WrittenFile> files;
  bool operator==(const SaveRecord&) const = default;
};

/// The record's bytes (CBOR: texts as byte strings, so any file content survives) and back;
/// none for bytes that are no record.
std::string encode(const SaveRecord& record);
std::optional<SaveRecord> decode(const std::string& bytes);

/// The record's file: "tolvane-save" in the repository's git folder (`.git`, or the folder a
/// `.git` file names). `not_a_git_repo` when there is neither.
Result<std::filesystem::path> record_path(const std::string& repo_path);

/// The record of `repo_path`, or none when no save is unfinished.
Result<std::optional<SaveRecord>> read_record(const std::string& repo_path);

/// Adds `files` to the record (a path already there keeps its earliest `before`) and stores it
/// durably (atomic replace, flushed).
Result<Unit> keep_record(const std::string& repo_path, const std::vector<save::WrittenFile>& files);

/// Drops the record; none is success.
Result<Unit> forget_record(const std::string& repo_path);

/// What undoing an unfinished save did: the files put back as they were (removed when the save
/// created them), and those left alone because they changed after the save wrote them.
struct UndoReport {
  std::vector<std::string> restored;
  std::vector<std::string> left;
  bool operator==(const UndoReport&) const = default;
};

/// {restored, left}.
void to_json(nlohmann::ordered_json& j, const UndoReport& report);

/// Undoes what the record names and no commit holds: a file that still holds exactly what the
/// save wrote, while HEAD holds other text, gets its earlier bytes back (or is removed when the
/// save created it), and its index entry goes back to HEAD's when the save's text was staged.
/// A file that changed since is left and named; one that HEAD holds is left. Then the record
/// is forgotten; on a failure it stays for the next try. No record: nothing happens.
Result<UndoReport> undo_save_writes_with(const std::string& repo_path,
                                         const process::Process& process, save::SaveFs& fs);

/// The command bodies, over the real file system and a SystemProcess: writing records first.
Result<Unit> write_locale_files(const std::string& repo_path,
                                const std::vector<save::WriteLocaleFile>& files);
Result<UndoReport> undo_save_writes(const std::string& repo_path);

}  // namespace tolvane_lib::save_record
