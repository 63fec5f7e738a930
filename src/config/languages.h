#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"
#include "core/app_error.h"

namespace tolvane_lib::languages {

/// True when `name` is a language tag with its subtags joined by "-" or "_": a language of
/// 2–3 ASCII letters with up to three extensions of 3 letters, then optionally a script (4
/// letters), a region (2 letters or 3 digits), variants (5–8 letters or digits, or a digit and 3
/// more), extensions and a private use part ("x" and subtags of 1–8), as BCP 47 writes them
/// ("pt-BR", "pt_BR", "zh-Hant-TW", "es-419"; not "base", "_common" or "en-").
bool is_language_code(std::string_view name);

/// True when `name` is a folder the editor reads as a language: not hidden, and either named by
/// the project's configuration (`configured`: its source language, its BCP 47 map's and its
/// prompts' keys), whatever the name, or passing is_language_code.
bool is_language_folder(std::string_view name, const std::vector<std::string>& configured);

/// True when `name` is a namespace file the editor reads: not hidden, ending with ".json" and
/// longer than that.
bool is_namespace_file_name(std::string_view name);

/// The namespace a namespace file holds: its name without ".json".
std::string_view namespace_of(std::string_view file_name);

/// The language folder and namespace of a locale file, as views into the path split.
struct LocaleFilePath {
  std::string_view language;
  std::string_view namespace_name;

  bool operator==(const LocaleFilePath&) const = default;
};

/// The parts of `rest`, a "/"-separated path below a locales folder, when it is a file the
/// editor reads: "{language}/{namespace}.json" with a language folder that passes
/// is_language_folder and a file name that passes is_namespace_file_name, directly in it.
std::optional<LocaleFilePath> split_locale_file_path(std::string_view rest,
                                                     const std::vector<std::string>& configured = {});

/// True when split_locale_file_path gives `rest` its parts.
bool is_locale_file_path(std::string_view rest, const std::vector<std::string>& configured = {});

/// The language folders under `repo_path`/`locales_dir` (real folders, not links, whose names
/// pass is_language_folder with `configured`) in byte order; empty when the folder does not exist; the system's
/// error text on any other failure, and a refusal when links take the folder out of the
/// repository. The folder is opened once where it resolves to and listed from there.
Expected<std::vector<std::string>, std::string> language_folders(const std::string& repo_path,
                                                                 const std::string& locales_dir,
                                                                 const std::vector<std::string>& configured = {});

/// The `list_project_languages` command: language_folders with the configured names (none when
/// absent), whose failures become `io` with the path `repo_path` + "/" + `locales_dir`.
Result<std::vector<std::string>> list_project_languages(
    const std::string& repo_path, const std::string& locales_dir,
    const std::optional<std::vector<std::string>>& configured = std::nullopt);

}  // namespace tolvane_lib::languages
