#include "editor/locale_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/file_access.h"
#include "base/frame.h"
#include "base/os_error.h"
#include "base/posix_path.h"
#include "base/rfc3339.h"
#include "base/utf8.h"
#include "config/languages.h"

namespace tolvane_lib::locale_files {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLinkNotFollowed = "symbolic link not followed";

}  // namespace

void to_json(nlohmann::ordered_json& j, const LocaleFile& file) {
  j = nlohmann::ordered_json::object();
  j["language"] = file.language;
  j["namespace"] = file.namespace_name;
  j["path"] = file.path;
  j["contents"] = file.contents;
  j["lastModified"] = file.last_modified;
}

std::string to_frame(const std::vector<LocaleFile>& files) {
  FrameBuilder frame;
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (const LocaleFile& file : files) {
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    item["language"] = file.language;
    item["namespace"] = file.namespace_name;
    item["path"] = file.path;
    item["contents"] = frame.add_text(file.contents);
    item["lastModified"] = file.last_modified;
    items.push_back(std::move(item));
  }
  return frame.build({"contents"}, std::move(items));
}

Expected<std::optional<file_access::Fd>, std::string> RealLocaleFs::open_locales(
    const fs::path& repo, const std::string& locales_dir) {
  auto folder = file_access::open_resolved_folder(repo, locales_dir);
  if (!folder) {
    const file_access::Failure& failure = folder.error();
    if (failure.kind == file_access::Failure::Kind::Os && failure.error == ENOENT) {
      return std::optional<file_access::Fd>();
    }
    return unexpected(failure.message());
  }
  return std::optional<file_access::Fd>(std::move(*folder));
}

Expected<file_access::Fd, std::string> RealLocaleFs::open_folder(int dir, const std::string& name) {
  auto folder = file_access::open_folder_at(dir, name);
  if (!folder) return unexpected(folder.error().message());
  return std::move(*folder);
}

Expected<std::vector<DirEntry>, std::string> RealLocaleFs::list_dir(int dir) {
  // A descriptor of its own, so the listing's position is not shared with `dir`.
  auto own = file_access::open_folder_at(dir, ".");
  if (!own) return unexpected(own.error().message());
  auto listed = file_access::list_folder(std::move(*own));
  if (!listed) return unexpected(listed.error().message());
  std::vector<DirEntry> entries;
  entries.reserve(listed->size());
  for (file_access::FolderEntry& entry : *listed) {
    entries.push_back({std::move(entry.name), entry.type == file_access::FolderEntry::Type::Folder});
  }
  return entries;
}

Expected<std::string, std::string> RealLocaleFs::read_file(int dir, const std::string& name) {
  auto bytes = file_access::read_regular_at(dir, name, file_access::kNoLimit);
  if (!bytes) {
    const file_access::Failure& failure = bytes.error();
    if (failure.kind == file_access::Failure::Kind::Os && failure.error == ELOOP) {
      return unexpected(std::string(kLinkNotFollowed));
    }
    return unexpected(failure.message());
  }
  return std::move(*bytes);
}

Expected<std::string, std::string> RealLocaleFs::last_modified(int dir, const std::string& name) {
  struct stat st;
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return unexpected(os_error_text(errno));
  return format_last_modified(static_cast<int64_t>(st.st_mtim.tv_sec),
                              static_cast<uint32_t>(st.st_mtim.tv_nsec));
}

namespace {

/// The locales folder opened and listed, its folders sorted into languages and the others.
struct OpenedLocales {
  fs::path root;
  std::optional<file_access::Fd> folder;  ///< nothing when it does not exist
  std::vector<std::string> languages;     ///< byte order
  std::vector<std::string> left_out;      ///< folders that are no language, hidden ones aside; byte order
};

Result<OpenedLocales> open_locales(LocaleFs& fs, const std::string& repo_path, const std::string& locales_dir,
                                   const std::vector<std::string>& configured) {
  // ".." parts are followed here: the reader takes the folder as the configuration names it.
  auto inside = file_access::folder_inside_repo(locales_dir, "locales_dir", /*parents_allowed=*/true);
  if (!inside) return unexpected(AppError::io(locales_dir, std::move(inside).error()));
  OpenedLocales opened;
  opened.root = fs::path(repo_path) / locales_dir;
  auto folder = fs.open_locales(fs::path(repo_path), locales_dir);
  if (!folder) return unexpected(AppError::io(opened.root.string(), std::move(folder.error())));
  opened.folder = std::move(*folder);
  if (!opened.folder) return opened;
  auto top = fs.list_dir(opened.folder->get());
  if (!top) return unexpected(AppError::io(opened.root.string(), std::move(top.error())));
  for (auto& entry : *top) {
    if (!entry.is_dir) continue;
    if (languages::is_language_folder(entry.name, configured)) {
      opened.languages.push_back(std::move(entry.name));
    } else if (!entry.name.starts_with('.')) {
      opened.left_out.push_back(std::move(entry.name));
    }
  }
  std::stable_sort(opened.languages.begin(), opened.languages.end());
  std::stable_sort(opened.left_out.begin(), opened.left_out.end());
  return opened;
}

/// The namespace files the reader takes from a listing, in byte order.
std::vector<std::string> namespace_files(std::vector<DirEntry>& listing) {
  std::vector<std::string> names;
  for (auto& entry : listing) {
    if (!entry.is_dir && languages::is_namespace_file_name(entry.name)) names.push_back(std::move(entry.name));
  }
  std::stable_sort(names.begin(), names.end());
  return names;
}

/// The folders of a listing that are not hidden, in byte order.
std::vector<std::string> visible_folders(const std::vector<DirEntry>& listing) {
  std::vector<std::string> names;
  for (const auto& entry : listing) {
    if (entry.is_dir && !entry.name.starts_with('.')) names.push_back(entry.name);
  }
  std::stable_sort(names.begin(), names.end());
  return names;
}

/// Collects into `check` the namespace files in `dir` and its folders below (`label` is its
/// path relative to the locales folder). Only a notice hangs on it: what cannot be listed is
/// passed over, and the walk is bounded.
void collect_nested(LocaleFs& fs, int dir, const std::string& label, int depth, std::size_t& folders_left,
                    LocalesFolderCheck& check) {
  if (check.nested_files_truncated || folders_left == 0) return;
  --folders_left;
  auto listing = fs.list_dir(dir);
  if (!listing) return;
  for (const std::string& name : namespace_files(*listing)) {
    if (check.nested_files.size() == kMaxNestedFiles) {
      check.nested_files_truncated = true;
      return;
    }
    check.nested_files.push_back(label + "/" + name);
  }
  if (depth == 0) return;
  for (const std::string& name : visible_folders(*listing)) {
    auto sub = fs.open_folder(dir, name);
    if (sub) collect_nested(fs, sub->get(), label + "/" + name, depth - 1, folders_left, check);
  }
}

}  // namespace

Result<std::vector<LocaleFile>> read_locale_files_with(LocaleFs& fs, const std::string& repo_path,
                                                       const std::string& locales_dir,
                                                       const std::string& source_language,
                                                       const std::vector<std::string>& configured) {
  std::vector<std::string> named = configured;
  named.push_back(source_language);
  auto opened = open_locales(fs, repo_path, locales_dir, named);
  if (!opened) return unexpected(std::move(opened).error());
  std::vector<LocaleFile> records;
  if (!opened->folder) return records;
  const fs::path repo(repo_path);
  for (const auto& language : opened->languages) {
    const fs::path folder = opened->root / language;
    auto dir = fs.open_folder(opened->folder->get(), language);
    if (!dir) return unexpected(AppError::io(folder.string(), std::move(dir.error())));
    auto listing = fs.list_dir(dir->get());
    if (!listing) return unexpected(AppError::io(folder.string(), std::move(listing.error())));

    for (auto& name : namespace_files(*listing)) {
      const fs::path full = folder / name;
      auto bytes = fs.read_file(dir->get(), name);
      if (!bytes) return unexpected(AppError::io(full.string(), std::move(bytes.error())));
      if (!utf8::is_valid(*bytes)) {
        return unexpected(AppError::io(full.string(), "stream did not contain valid UTF-8"));
      }
      auto modified = fs.last_modified(dir->get(), name);
      LocaleFile record;
      record.language = language;
      record.namespace_name = languages::namespace_of(name);
      record.path = repo_relative_posix(full, repo);
      record.contents = std::move(*bytes);
      record.last_modified = modified ? std::move(*modified) : std::string();
      records.push_back(std::move(record));
    }
  }
  return records;
}

void to_json(nlohmann::ordered_json& j, const LocalesFolderCheck& check) {
  j = nlohmann::ordered_json::object();
  j["exists"] = check.exists;
  j["leftOutFolders"] = check.left_out_folders;
  j["nestedFiles"] = check.nested_files;
  j["nestedFilesTruncated"] = check.nested_files_truncated;
}

Result<LocalesFolderCheck> check_locales_folder_with(LocaleFs& fs, const std::string& repo_path,
                                                     const std::string& locales_dir,
                                                     const std::vector<std::string>& configured) {
  auto opened = open_locales(fs, repo_path, locales_dir, configured);
  if (!opened) return unexpected(std::move(opened).error());
  LocalesFolderCheck check;
  if (!opened->folder) return check;
  check.exists = true;
  check.left_out_folders = std::move(opened->left_out);
  // Deep enough for the trees real projects keep (Docusaurus plugins' version folders), and
  // bounded however large the folder is.
  constexpr int kDepth = 6;
  std::size_t folders_left = 2000;
  for (const auto& language : opened->languages) {
    auto dir = fs.open_folder(opened->folder->get(), language);
    if (!dir) return unexpected(AppError::io((opened->root / language).string(), std::move(dir.error())));
    auto listing = fs.list_dir(dir->get());
    if (!listing) return unexpected(AppError::io((opened->root / language).string(), std::move(listing.error())));
    for (const std::string& name : visible_folders(*listing)) {
      auto sub = fs.open_folder(dir->get(), name);
      if (sub) collect_nested(fs, sub->get(), language + "/" + name, kDepth, folders_left, check);
    }
  }
  return check;
}

Result<LocalesFolderCheck> check_locales_folder(const std::string& repo_path, const std::string& locales_dir,
                                                const std::optional<std::vector<std::string>>& configured) {
  RealLocaleFs fs;
  return check_locales_folder_with(fs, repo_path, locales_dir, configured.value_or(std::vector<std::string>{}));
}

Result<std::vector<LocaleFile>> read_locale_files(const std::string& repo_path,
                                                  const std::string& locales_dir,
                                                  const std::string& source_language,
                                                  const std::optional<std::vector<std::string>>& configured) {
  RealLocaleFs fs;
  return read_locale_files_with(fs, repo_path, locales_dir, source_language,
                                configured.value_or(std::vector<std::string>{}));
}

std::string repo_relative_posix(const fs::path& path, const fs::path& repo_path) {
  const auto whole = posix_path::components(path.native());
  const auto prefix = posix_path::components(repo_path.native());
  size_t start = 0;
  if (prefix.size() <= whole.size() && std::equal(prefix.begin(), prefix.end(), whole.begin())) {
    start = prefix.size();
  }
  std::string out;
  for (size_t i = start; i < whole.size(); ++i) {
    if (i > start) out += '/';
    out += utf8::decode_lossy(whole[i]);
  }
  return out;
}

std::string format_last_modified(int64_t seconds, uint32_t nanoseconds) {
  if (nanoseconds >= 1'000'000'000u) return "";
  return rfc3339::utc_text(std::chrono::sys_seconds{std::chrono::seconds{seconds}},
                           std::chrono::nanoseconds{nanoseconds});
}

}  // namespace tolvane_lib::locale_files
