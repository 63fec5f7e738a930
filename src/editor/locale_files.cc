#include "editor/locale_files.h"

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

constexpr std::string_view kJsonSuffix = ".json";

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

Expected<std::vector<DirEntry>, std::string> RealLocaleFs::list_dir(const fs::path& dir) {
  auto listed = file_access::list_folder(dir);
  if (!listed) {
    const file_access::Failure& failure = listed.error();
    if (failure.kind == file_access::Failure::Kind::Os && failure.error == ENOENT) {
      return std::vector<DirEntry>{};
    }
    return unexpected(failure.message());
  }
  std::vector<DirEntry> entries;
  entries.reserve(listed->size());
  for (file_access::FolderEntry& entry : *listed) {
    entries.push_back({std::move(entry.name), entry.type == file_access::FolderEntry::Type::Folder});
  }
  return entries;
}

Expected<Unit, std::string> RealLocaleFs::check_folder(const fs::path& repo, const std::string& locales_dir) {
  auto resolved = file_access::resolve_folder(repo, locales_dir);
  if (!resolved && resolved.error().kind == file_access::Failure::Kind::Outside) {
    return unexpected(resolved.error().message());
  }
  return Unit{};
}

Expected<std::string, std::string> RealLocaleFs::last_modified(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return unexpected(os_error_text(errno));
  return format_last_modified(static_cast<int64_t>(st.st_mtim.tv_sec),
                              static_cast<uint32_t>(st.st_mtim.tv_nsec));
}

Expected<std::string, std::string> RealLocaleFs::read_file(const fs::path& path,
                                                           const fs::path& repo) {
  auto bytes = file_access::read_regular(path, file_access::kNoLimit);
  if (!bytes && bytes.error().kind == file_access::Failure::Kind::Os && bytes.error().error == ELOOP) {
    // A symbolic link: the repository is outside input, so its links may not reach beyond it.
    auto target = posix_path::canonical(path);
    if (!target) return unexpected(os_error_text(target.error()));
    auto root = posix_path::canonical(repo);
    if (!root) return unexpected(os_error_text(root.error()));
    if (!posix_path::lies_inside(*target, *root)) {
      return unexpected(file_access::Failure{file_access::Failure::Kind::Outside}.message());
    }
    bytes = file_access::read_regular(*target, file_access::kNoLimit);
  }
  if (!bytes) return unexpected(bytes.error().message());
  return std::move(*bytes);
}

Result<std::vector<LocaleFile>> read_locale_files_with(LocaleFs& fs, const std::string& repo_path,
                                                       const std::string& locales_dir,
                                                       const std::string& /*source_language*/) {
  // ".." parts are followed here: the reader takes the folder as the configuration names it.
  auto inside = file_access::folder_inside_repo(locales_dir, "locales_dir", /*parents_allowed=*/true);
  if (!inside) return unexpected(AppError::io(locales_dir, std::move(inside).error()));
  const fs::path repo(repo_path);
  const fs::path root = repo / locales_dir;
  // Every entry below is a real folder or a file checked on its own: the folder itself is
  // what a committed link could move.
  auto confined = fs.check_folder(repo, locales_dir);
  if (!confined) return unexpected(AppError::io(root.string(), std::move(confined.error())));
  auto top = fs.list_dir(root);
  if (!top) return unexpected(AppError::io(root.string(), std::move(top.error())));

  std::vector<std::string> languages;
  for (auto& entry : *top) {
    if (entry.is_dir && languages::is_language_code(entry.name)) {
      languages.push_back(std::move(entry.name));
    }
  }
  std::stable_sort(languages.begin(), languages.end());

  std::vector<LocaleFile> records;
  for (const auto& language : languages) {
    const fs::path folder = root / language;
    auto listing = fs.list_dir(folder);
    if (!listing) return unexpected(AppError::io(folder.string(), std::move(listing.error())));

    std::vector<std::string> names;
    for (auto& entry : *listing) {
      const std::string_view name = entry.name;
      if (!entry.is_dir && name.size() > kJsonSuffix.size() && name.ends_with(kJsonSuffix)) {
        names.push_back(std::move(entry.name));
      }
    }
    std::stable_sort(names.begin(), names.end());

    for (auto& name : names) {
      const fs::path full = folder / name;
      auto bytes = fs.read_file(full, repo);
      if (!bytes) return unexpected(AppError::io(full.string(), std::move(bytes.error())));
      if (!utf8::is_valid(*bytes)) {
        return unexpected(AppError::io(full.string(), "stream did not contain valid UTF-8"));
      }
      auto modified = fs.last_modified(full);
      LocaleFile record;
      record.language = language;
      record.namespace_name = name.substr(0, name.size() - kJsonSuffix.size());
      record.path = repo_relative_posix(full, repo);
      record.contents = std::move(*bytes);
      record.last_modified = modified ? std::move(*modified) : std::string();
      records.push_back(std::move(record));
    }
  }
  return records;
}

Result<std::vector<LocaleFile>> read_locale_files(const std::string& repo_path,
                                                  const std::string& locales_dir,
                                                  const std::string& source_language) {
  RealLocaleFs fs;
  return read_locale_files_with(fs, repo_path, locales_dir, source_language);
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
