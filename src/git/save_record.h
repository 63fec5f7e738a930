#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/expected.h"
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

/// The largest record read or kept: it holds whole file texts, but is read whole at every
/// opening of a project.
inline constexpr size_t kMaxRecordBytes = 64 * 1024 * 1024;
/// The deepest nesting a record's CBOR may have (a record needs three levels).
inline constexpr size_t kMaxRecordDepth = 8;

/// The record's bytes (CBOR: texts as byte strings, so any file content survives) and back;
/// none for bytes that are no record, larger than kMaxRecordBytes or nested deeper than
/// kMaxRecordDepth.
std::string encode(const SaveRecord& record);
std::optional<SaveRecord> decode(const std::string& bytes);

/// The record's file: "tolvane-save" in the repository's git folder (`.git`, or the folder a
/// `.git` file names). `not_a_git_repo` when there is neither.
Result<std::filesystem::path> record_path(const std::string& repo_path);

/// A record as read: none when no save is unfinished, and the path an unreadable record was
/// moved to ("tolvane-save.unreadable", then "-2", …, beside it) so that saving goes on.
struct LoadedRecord {
  std::optional<SaveRecord> record;
  std::optional<std::string> set_aside;
};
Result<LoadedRecord> load_record(const std::string& repo_path);

/// The record of `repo_path`, or none when no save is unfinished (an unreadable one is set
/// aside as load_record does).
Result<std::optional<SaveRecord>> read_record(const std::string& repo_path);

/// Adds `files` to the record and stores it durably (atomic replace, flushed). A path already
/// there keeps its earlier `before` only while the file still held that run's written text;
/// otherwise (the user changed it in between) what it held now is what an undo restores.
Result<Unit> keep_record(const std::string& repo_path, const std::vector<save::WrittenFile>& files);

/// Drops the record; none is success.
Result<Unit> forget_record(const std::string& repo_path);

/// Drops from the record the files a commit now holds (`committed`, as passed to the commit);
/// the others stay until they are settled.
Result<Unit> forget_committed(const std::string& repo_path, const std::vector<std::string>& committed);

/// Stores `record` at `path` durably (atomic replace, flushed); an empty record removes the file.
/// Fails when the record would be larger than kMaxRecordBytes.
Result<Unit> store_record(const std::filesystem::path& path, const SaveRecord& record);

/// The command body, over the real file system: writing records first.
Result<Unit> write_locale_files(const std::string& repo_path,
                                const std::vector<save::WriteLocaleFile>& files);

}  // namespace tolvane_lib::save_record
