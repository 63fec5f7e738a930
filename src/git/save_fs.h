#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/expected.h"
#include "core/app_error.h"

namespace tolvane_lib::save {

/// One file of a save: its repository-relative path, its complete new text and, when the
/// caller knows it, the text it was made from (the file must still hold exactly that) or
/// that it did not exist (the file must still be missing).
struct WriteLocaleFile {
  struct OnDisk {
    bool exists = false;
    std::string contents;
    bool operator==(const OnDisk&) const = default;
  };
  std::string path;
  std::string contents;
  std::optional<OnDisk> expected;  ///< none: whatever is there is replaced

  bool operator==(const WriteLocaleFile&) const = default;
};

/// Reads the `files` argument: an array of {path, contents, expectedContents?}, where an
/// absent `expectedContents` asks for no check and null means the file must not exist.
Expected<std::vector<WriteLocaleFile>, std::string> parse_write_locale_files(
    const nlohmann::json& value);

/// What a folder entry is, without following a link.
struct EntryKind {
  enum Kind { missing, regular, folder, link, other } kind = missing;
  mode_t mode = 0;  ///< permission bits of a regular file
};

/// The file operations of a save, relative to open folders so that nothing a path names can
/// be swapped for a link on the way. Abstract so the writing logic runs against an in-memory
/// file system; the real implementation is RealSaveFs. Errors are errno values.
class SaveFs {
 public:
  using Handle = int;
  virtual ~SaveFs() = default;

  /// Opens the repository folder, the one path the user chose (links in it are followed).
  virtual Expected<Handle, int> open_root(const std::string& path) = 0;
  /// What `name` in `dir` is; never follows a link.
  virtual Expected<EntryKind, int> entry(Handle dir, const std::string& name) = 0;
  /// Opens the folder `name` in `dir`; fails (ELOOP/ENOTDIR) when it is a link or no folder.
  virtual Expected<Handle, int> open_folder(Handle dir, const std::string& name) = 0;
  /// Creates the folder `name` in `dir` (mode 0777 before the file-creation mask).
  virtual int make_folder(Handle dir, const std::string& name) = 0;
  /// The bytes of the regular file `name` in `dir`, not following a link.
  virtual Expected<std::string, int> read(Handle dir, const std::string& name) = 0;
  /// Creates `name` in `dir` for writing; fails when anything already has that name. With a
  /// mode, the file gets exactly it; otherwise the system's default.
  virtual Expected<Handle, int> create_new(Handle dir, const std::string& name,
                                           std::optional<mode_t> mode) = 0;
  /// Writes all of `bytes` to an open file.
  virtual int write_all(Handle file, std::string_view bytes) = 0;
  /// Flushes an open file or folder to stable storage.
  virtual int sync(Handle handle) = 0;
  /// Renames `from` to `to` inside `dir`, replacing `to` in one step.
  virtual int rename(Handle dir, const std::string& from, const std::string& to) = 0;
  /// Removes the file `name` from `dir`; a missing file counts as removed.
  virtual int remove(Handle dir, const std::string& name) = 0;
  /// Removes the folder `name` from `dir` when it is empty (ENOTEMPTY otherwise).
  virtual int remove_folder(Handle dir, const std::string& name) = 0;
  virtual void close(Handle handle) = 0;
};

/// SaveFs over the operating system: openat with O_NOFOLLOW, mkdirat, renameat, fsync.
class RealSaveFs : public SaveFs {
 public:
  Expected<Handle, int> open_root(const std::string& path) override;
  Expected<EntryKind, int> entry(Handle dir, const std::string& name) override;
  Expected<Handle, int> open_folder(Handle dir, const std::string& name) override;
  int make_folder(Handle dir, const std::string& name) override;
  Expected<std::string, int> read(Handle dir, const std::string& name) override;
  Expected<Handle, int> create_new(Handle dir, const std::string& name,
                                   std::optional<mode_t> mode) override;
  int write_all(Handle file, std::string_view bytes) override;
  int sync(Handle handle) override;
  int rename(Handle dir, const std::string& from, const std::string& to) override;
  int remove(Handle dir, const std::string& name) override;
  int remove_folder(Handle dir, const std::string& name) override;
  void close(Handle handle) override;
};

/// The messages of refused paths and files.
inline constexpr std::string_view kNotRelative = "path must be repo-relative";
inline constexpr std::string_view kEscapes = "path must stay inside the repo (no `..` or root segments)";
inline constexpr std::string_view kNoFileName = "path must name a file";
inline constexpr std::string_view kIntoGit = "path must not lead into .git";
inline constexpr std::string_view kThroughLink = "path must not pass through a symbolic link";
inline constexpr std::string_view kNotFolder = "path must not pass through something that is not a folder";
inline constexpr std::string_view kNotRegular = "target is not a regular file";
inline constexpr std::string_view kChangedOnDisk = "the file changed on disk since the editor read it";

/// The temporary file for `target` in the target's own folder: the file name, ".tmp-", the
/// pid, "-", the clock's nanoseconds as 8 hex digits, "-", a process-wide counter in hex.
std::string temp_path_for(const std::string& target);

/// One file a save is about to write: what it held before (none: it did not exist) and the text
/// it gets.
struct WrittenFile {
  std::string path;
  std::optional<std::string> before;
  std::string written;
  bool operator==(const WrittenFile&) const = default;
};

/// Told what a batch is about to write, after every check and before the first write; a
/// failure stops the batch with nothing written.
using BeforeWriting = std::function<Result<Unit>(const std::vector<WrittenFile>&)>;

/// Puts every file in place through a temporary file, flushed and renamed over its target,
/// then flushes the folder. The whole batch is checked first — paths, links, `.git`, the
/// expected texts — and nothing is written when one fails; then `before_writing` (when given)
/// hears what is about to change. A file that holds its new text already is not written, nor
/// one that changed since the caller read it into the new JSON value in another layout (a
/// formatter hook's rewrite of an earlier try): the commit takes it as it stands. A failure while writing stops the batch: earlier files keep
/// their new texts, the failing one its old text, and no temporary file is left behind.
/// Errors are `io` {path, message}.
Result<Unit> write_locale_files_with(const std::string& repo_path,
                                     const std::vector<WriteLocaleFile>& files, SaveFs& fs,
                                     const BeforeWriting& before_writing = {});

/// The bytes of the regular file `path` (repository-relative, checked as a save's paths are)
/// without following a link; none when nothing is there.
Result<std::optional<std::string>> read_file_with(const std::string& repo_path,
                                                  const std::string& path, SaveFs& fs);

/// Puts `bytes` back into `path` as a save writes (temporary file, rename); none removes the
/// file, and then each folder on its way that this leaves empty (a save that made the file
/// made them). A folder missing on the way makes removing a success and writing a failure.
Result<Unit> put_back_with(const std::string& repo_path, const std::string& path,
                           const std::optional<std::string>& bytes, SaveFs& fs);

}  // namespace tolvane_lib::save
