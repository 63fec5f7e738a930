#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/expected.h"
#include "base/file_access.h"
#include "core/app_error.h"

namespace tolvane_lib::locale_files {

/// One locale file as read from the working tree.
struct LocaleFile {
  std::string language;        ///< language folder name, as on disk
  std::string namespace_name;  ///< file name without ".json"
  std::string path;            ///< relative to the repository root, "/"-separated
  std::string contents;        ///< the whole file, exactly as stored
  std::string last_modified;   ///< UTC RFC 3339, or "" when unknown

  bool operator==(const LocaleFile&) const = default;
};

/// Writes the record as {language, namespace, path, contents, lastModified}, in that order.
void to_json(nlohmann::ordered_json& j, const LocaleFile& file);

/// The list as a bulk-path frame (base/frame.h): items {language, namespace, path, contents,
/// lastModified} with `contents` as a byte range of the text section.
std::string to_frame(const std::vector<LocaleFile>& files);

/// One listing entry; `is_dir` is the entry's own type (a link to a folder is not a folder).
struct DirEntry {
  std::string name;
  bool is_dir = false;

  bool operator==(const DirEntry&) const = default;
};

/// The reader's file-system seam, working relative to open folders so that nothing below the
/// locales folder is reached through a link. Abstract so it can be mocked out for tests; the
/// real implementation is RealLocaleFs. Errors are the system's message text.
class LocaleFs {
 public:
  virtual ~LocaleFs() = default;
  /// The folder `locales_dir` of `repo`, opened once where its links resolve to; refused when
  /// they take it beyond what the name itself reaches (file_access::resolve_folder). Nothing
  /// when it does not exist.
  virtual Expected<std::optional<file_access::Fd>, std::string> open_locales(
      const std::filesystem::path& repo, const std::string& locales_dir) = 0;
  /// The folder `name` inside the open folder `dir`, never through a link.
  virtual Expected<file_access::Fd, std::string> open_folder(int dir, const std::string& name) = 0;
  /// The entries of the open folder `dir` in the system's order, skipping names that are not
  /// UTF-8 and entries whose type cannot be read.
  virtual Expected<std::vector<DirEntry>, std::string> list_dir(int dir) = 0;
  /// The bytes of the regular file `name` in `dir`; a link is refused, not followed.
  virtual Expected<std::string, std::string> read_file(int dir, const std::string& name) = 0;
  /// The modification time of `name` in `dir` as format_last_modified text ("" when the system
  /// has none).
  virtual Expected<std::string, std::string> last_modified(int dir, const std::string& name) = 0;
};

/// LocaleFs over the real file system; holds no state.
class RealLocaleFs : public LocaleFs {
 public:
  Expected<std::optional<file_access::Fd>, std::string> open_locales(const std::filesystem::path& repo,
                                                                     const std::string& locales_dir) override;
  Expected<file_access::Fd, std::string> open_folder(int dir, const std::string& name) override;
  Expected<std::vector<DirEntry>, std::string> list_dir(int dir) override;
  Expected<std::string, std::string> read_file(int dir, const std::string& name) override;
  Expected<std::string, std::string> last_modified(int dir, const std::string& name) override;
};

/// Reads every "{lang}/{namespace}.json" under `repo_path`/`locales_dir`: language folders
/// (languages::is_language_folder, with `source_language` and `configured` as the names the
/// configuration gives) and, within each, namespace files that are not hidden
/// (languages::is_namespace_file_name), both in byte order. A missing folder gives an empty
/// list; the first failure ends the read with an `io` error.
Result<std::vector<LocaleFile>> read_locale_files_with(LocaleFs& fs, const std::string& repo_path,
                                                       const std::string& locales_dir,
                                                       const std::string& source_language,
                                                       const std::vector<std::string>& configured = {});

/// read_locale_files_with over RealLocaleFs: the body of the `read_locale_files` command.
Result<std::vector<LocaleFile>> read_locale_files(
    const std::string& repo_path, const std::string& locales_dir, const std::string& source_language,
    const std::optional<std::vector<std::string>>& configured = std::nullopt);

/// What the reader leaves out of a locales folder, so the editor can say so.
struct LocalesFolderCheck {
  bool exists = false;                       ///< the folder is there
  std::vector<std::string> left_out_folders;  ///< folders not named as a language, byte order
  /// Namespace files below a language folder's first level, relative to the locales folder,
  /// at most kMaxNestedFiles of them in byte order of their folders.
  std::vector<std::string> nested_files;
  bool nested_files_truncated = false;  ///< more were there than are named

  bool operator==(const LocalesFolderCheck&) const = default;
};

inline constexpr std::size_t kMaxNestedFiles = 200;

/// Writes {exists, leftOutFolders, nestedFiles, nestedFilesTruncated}, in that order.
void to_json(nlohmann::ordered_json& j, const LocalesFolderCheck& check);

/// The locales folder as read_locale_files_with sees it with the `configured` language names:
/// whether it exists, its folders that are not languages (hidden ones aside) and the namespace
/// files in folders below its language folders, which are not read. Fails as the reader does on
/// the folder and its listings.
Result<LocalesFolderCheck> check_locales_folder_with(LocaleFs& fs, const std::string& repo_path,
                                                     const std::string& locales_dir,
                                                     const std::vector<std::string>& configured = {});

/// check_locales_folder_with over RealLocaleFs: the body of the `check_locales_folder` command.
Result<LocalesFolderCheck> check_locales_folder(
    const std::string& repo_path, const std::string& locales_dir,
    const std::optional<std::vector<std::string>>& configured = std::nullopt);

/// `path` with the repository path stripped from its front (compared segment by segment; the
/// whole path when it is not below it), segments joined with "/", invalid UTF-8 replaced.
std::string repo_relative_posix(const std::filesystem::path& path,
                                const std::filesystem::path& repo_path);

/// A time given as seconds and nanoseconds from the Unix epoch as UTC RFC 3339 text
/// (YYYY-MM-DDTHH:MM:SS, a fraction only when non-zero without trailing zeros, then "Z");
/// "" for a year outside 0–9999.
std::string format_last_modified(int64_t seconds, uint32_t nanoseconds);

}  // namespace tolvane_lib::locale_files
