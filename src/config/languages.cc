#include "config/languages.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "base/os_error.h"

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
  std::filesystem::path folder = std::filesystem::path(repo_path) / locales_dir;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    if (errno == ENOENT) return std::vector<std::string>{};
    return unexpected(os_error_text(errno));
  }
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    struct dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      int error = errno;
      ::closedir(dir);
      if (error != 0) return unexpected(os_error_text(error));
      break;
    }
    std::string name = entry->d_name;
    if (name == "." || name == ".." || !is_language_code(name)) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      int error = errno;
      ::closedir(dir);
      return unexpected(os_error_text(error));
    }
    if (S_ISDIR(st.st_mode)) names.push_back(std::move(name));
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
