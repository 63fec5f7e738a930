#include "config/languages.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "base/file_access.h"

namespace tolvane_lib::languages {

namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

template <typename Pred>
bool is_subtag(std::string_view part, Pred allowed) {
  if (part.size() < 2 || part.size() > 8) return false;
  for (char c : part) {
    if (!allowed(c)) return false;
  }
  return true;
}

}  // namespace

bool is_language_code(std::string_view name) {
  const auto dash = name.find('-');
  if (!is_subtag(name.substr(0, dash), is_ascii_letter)) return false;
  if (dash == std::string_view::npos) return true;
  // A second "-" lands inside the region part and fails it there.
  return is_subtag(name.substr(dash + 1),
                   [](char c) { return is_ascii_letter(c) || is_ascii_digit(c); });
}

}  // namespace tolvane_lib::languages

namespace tolvane_lib::languages {

Expected<std::vector<std::string>, std::string> language_folders(const std::string& repo_path,
                                                                 const std::string& locales_dir) {
  auto resolved = file_access::resolve_folder(repo_path, locales_dir);
  if (!resolved && resolved.error().kind == file_access::Failure::Kind::Outside) {
    return unexpected(resolved.error().message());
  }
  auto entries = file_access::list_folder(std::filesystem::path(repo_path) / locales_dir);
  if (!entries) {
    const file_access::Failure& failure = entries.error();
    if (failure.kind == file_access::Failure::Kind::Os && failure.error == ENOENT) {
      return std::vector<std::string>{};
    }
    return unexpected(failure.message());
  }
  std::vector<std::string> names;
  for (file_access::FolderEntry& entry : *entries) {
    if (entry.type == file_access::FolderEntry::Type::Folder && is_language_code(entry.name)) {
      names.push_back(std::move(entry.name));
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

Result<std::vector<std::string>> list_project_languages(const std::string& repo_path,
                                                        const std::string& locales_dir) {
  auto names = language_folders(repo_path, locales_dir);
  if (!names) return unexpected(AppError::io(repo_path + "/" + locales_dir, names.error()));
  return std::move(*names);
}

}  // namespace tolvane_lib::languages
