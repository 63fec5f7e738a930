#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/expected.h"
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

/// The reader's file-system seam. Abstract so it can be mocked out for tests; the real
/// implementation is RealLocaleFs. Errors are the system's message text.
class LocaleFs {
 public:
  virtual ~LocaleFs() = default;
  /// The entries of `dir` in the system's order, skipping names that are not UTF-8 and
  /// entries whose type cannot be read; a folder that does not exist lists as empty.
  virtual Expected<std::vector<DirEntry>, std::string> list_dir(const std::filesystem::path& dir) = 0;
  /// Fails when links (anywhere on the way) take the folder `locales_dir` of `repo` outside
  /// what the name itself reaches (file_access::resolve_folder); a folder that cannot be
  /// resolved otherwise passes, for list_dir to report.
  virtual Expected<Unit, std::string> check_folder(const std::filesystem::path& repo,
                                                   const std::string& locales_dir) = 0;
  /// The modification time of `path` as format_last_modified text ("" when the system has none).
  virtual Expected<std::string, std::string> last_modified(const std::filesystem::path& path) = 0;
  /// The bytes of the regular file at `path`. A symbolic link is followed only when its
  /// target lies inside `repo`; anything that is not a regular file fails.
  virtual Expected<std::string, std::string> read_file(const std::filesystem::path& path,
                                                       const std::filesystem::path& repo) = 0;
};

/// LocaleFs over the real file system; holds no state.
class RealLocaleFs : public LocaleFs {
 public:
  Expected<std::vector<DirEntry>, std::string> list_dir(const std::filesystem::path& dir) override;
  Expected<Unit, std::string> check_folder(const std::filesystem::path& repo,
                                           const std::string& locales_dir) override;
  Expected<std::string, std::string> last_modified(const std::filesystem::path& path) override;
  Expected<std::string, std::string> read_file(const std::filesystem::path& path,
                                               const std::filesystem::path& repo) override;
};

/// Reads every "{lang}/{namespace}.json" under `repo_path`/`locales_dir`: languages and, within
/// each, files in byte order. A missing folder gives an empty list; the first failure ends the
/// read with an `io` error. `source_language` is accepted and does not change the result.
Result<std::vector<LocaleFile>> read_locale_files_with(LocaleFs& fs, const std::string& repo_path,
                                                       const std::string& locales_dir,
                                                       const std::string& source_language);

/// read_locale_files_with over RealLocaleFs: the body of the `read_locale_files` command.
Result<std::vector<LocaleFile>> read_locale_files(const std::string& repo_path,
                                                  const std::string& locales_dir,
                                                  const std::string& source_language);

/// `path` with the repository path stripped from its front (compared segment by segment; the
/// whole path when it is not below it), segments joined with "/", invalid UTF-8 replaced.
std::string repo_relative_posix(const std::filesystem::path& path,
                                const std::filesystem::path& repo_path);

/// A time given as seconds and nanoseconds from the Unix epoch as UTC RFC 3339 text
/// (YYYY-MM-DDTHH:MM:SS, a fraction only when non-zero without trailing zeros, then "Z");
/// "" for a year outside 0–9999.
std::string format_last_modified(int64_t seconds, uint32_t nanoseconds);

}  // namespace tolvane_lib::locale_files
