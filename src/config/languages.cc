/*
 * Decides by name which folders and files below a locales folder are read as translations, and
 * lists the language folders on disk. A folder name passes either by its shape as a language tag
 * or by being configured, and both the path split and the disk listing go through that one test,
 * so they agree on what a language is. The name and path functions touch no disk and return views
 * into the caller's text, which must outlive them. The listing opens the folder, filters and sorts
 * its entries, and the command form turns a failure into an app error.
 */
#include "config/languages.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "base/file_access.h"

namespace tolvane_lib::languages {

namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) { return is_ascii_letter(c) || is_ascii_digit(c); }

// The length is checked first because std::all_of holds on an empty range; with `min` at 1 or
// more, an empty part fails here.
template <typename Pred>
bool all_of(std::string_view part, std::size_t min, std::size_t max, Pred allowed) {
  if (part.size() < min || part.size() > max) return false;
  return std::all_of(part.begin(), part.end(), allowed);
}

// Four characters need a leading digit, so "1996" is a variant while "Hant" is left to the script
// step.
bool is_variant(std::string_view part) {
  return all_of(part, 5, 8, is_ascii_alnum) ||
         (part.size() == 4 && is_ascii_digit(part[0]) && all_of(part, 4, 4, is_ascii_alnum));
}

// "x" is kept out because it opens the private use part, whose subtags follow another length rule.
bool is_singleton(std::string_view part) {
  return part.size() == 1 && is_ascii_alnum(part[0]) && part[0] != 'x' && part[0] != 'X';
}

}  // namespace

bool is_language_code(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The loop runs one step past the last character so that the end closes the final part like a
  // separator; testing the size first keeps `name[i]` in range.
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '-' || name[i] == '_') {
      // Catches "", "-en", "en--US" and "en-": in the last, `start` is 3 after the separator and
      // `i` reaches 3 at the end.
      if (i == start) return false;
      parts.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  // Every kind of subtag has a shape of its own, so taking each greedily in order decides.
  std::size_t i = 0;
  auto at = [&](auto test) { return i < parts.size() && test(parts[i]); };
  if (!at([](std::string_view p) { return all_of(p, 2, 3, is_ascii_letter); })) return false;
  ++i;
  // "zh-yue-HK" takes "yue" here; "HK" is too short and stays for the region.
  for (int extlang = 0; extlang < 3 && at([](std::string_view p) { return all_of(p, 3, 3, is_ascii_letter); }); ++extlang) ++i;
  if (at([](std::string_view p) { return all_of(p, 4, 4, is_ascii_letter); })) ++i;
  if (at([](std::string_view p) { return all_of(p, 2, 2, is_ascii_letter) || all_of(p, 3, 3, is_ascii_digit); })) ++i;
  while (at(is_variant)) ++i;
  auto extension_subtag = [](std::string_view p) { return all_of(p, 2, 8, is_ascii_alnum); };
  // "en-u-ca-gregory" takes "u", then "ca" and "gregory". A bare "en-u" fails, and a one-character
  // part ends the run, so another extension can start.
  while (at(is_singleton)) {
    ++i;
    if (!at(extension_subtag)) return false;
    while (at(extension_subtag)) ++i;
  }
  if (at([](std::string_view p) { return p == "x" || p == "X"; })) {
    ++i;
    auto private_subtag = [](std::string_view p) { return all_of(p, 1, 8, is_ascii_alnum); };
    if (!at(private_subtag)) return false;
    while (at(private_subtag)) ++i;
  }
  // Parts left over mean a wrong order or shape: "en-US-Latn" stops at 2 of 3, since "Latn" comes
  // after the region.
  return i == parts.size();
}

bool is_language_folder(std::string_view name, const std::vector<std::string>& configured) {
  // Tested before the configured names, so configuration cannot admit a hidden or empty name.
  if (name.empty() || name.front() == '.') return false;
  return is_language_code(name) || std::find(configured.begin(), configured.end(), name) != configured.end();
}

bool is_namespace_file_name(std::string_view name) {
  constexpr std::string_view kJson = ".json";
  return !name.empty() && name.front() != '.' && name.size() > kJson.size() && name.ends_with(kJson);
}

std::string_view namespace_of(std::string_view file_name) {
  constexpr std::string_view kJson = ".json";
  return file_name.ends_with(kJson) ? file_name.substr(0, file_name.size() - kJson.size()) : file_name;
}

std::optional<LocaleFilePath> split_locale_file_path(std::string_view rest,
                                                     const std::vector<std::string>& configured) {
  // Splits at the first slash; a second one in the remainder is refused below, which keeps nested
  // files out.
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view language = rest.substr(0, slash);
  const std::string_view file = rest.substr(slash + 1);
  if (!is_language_folder(language, configured) || file.find('/') != std::string_view::npos ||
      !is_namespace_file_name(file)) {
    return std::nullopt;
  }
  return LocaleFilePath{language, namespace_of(file)};
}

bool is_locale_file_path(std::string_view rest, const std::vector<std::string>& configured) {
  return split_locale_file_path(rest, configured).has_value();
}

}  // namespace tolvane_lib::languages

namespace tolvane_lib::languages {

Expected<std::vector<std::string>, std::string> language_folders(const std::string& repo_path,
                                                                 const std::string& locales_dir,
                                                                 const std::vector<std::string>& configured) {
  auto folder = file_access::open_resolved_folder(repo_path, locales_dir);
  if (!folder) {
    const file_access::Failure& failure = folder.error();
    // The error number is compared only for a system failure; a folder that is not there counts as
    // having no languages.
    if (failure.kind == file_access::Failure::Kind::Os && failure.error == ENOENT) {
      return std::vector<std::string>{};
    }
    return unexpected(failure.message());
  }
  auto entries = file_access::list_folder(std::move(*folder));
  if (!entries) return unexpected(entries.error().message());
  std::vector<std::string> names;
  for (file_access::FolderEntry& entry : *entries) {
    if (entry.type == file_access::FolderEntry::Type::Folder && is_language_folder(entry.name, configured)) {
      names.push_back(std::move(entry.name));
    }
  }
  // Strings compare by byte, so capitals come before small letters: "EN", "Zh", "de".
  std::sort(names.begin(), names.end());
  return names;
}

Result<std::vector<std::string>> list_project_languages(const std::string& repo_path,
                                                        const std::string& locales_dir,
                                                        const std::optional<std::vector<std::string>>& configured) {
  auto names = language_folders(repo_path, locales_dir, configured.value_or(std::vector<std::string>{}));
  if (!names) return unexpected(AppError::io(repo_path + "/" + locales_dir, names.error()));
  return std::move(*names);
}

}  // namespace tolvane_lib::languages
