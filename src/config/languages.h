#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"
#include "core/app_error.h"

namespace tolvane_lib::languages {

/// True when `name` is one subtag of 2–8 ASCII letters, optionally followed by "-" and a
/// second subtag of 2–8 ASCII letters or digits, and nothing else (so "pt-BR", not "en_US").
bool is_language_code(std::string_view name);

/// The language folders under `repo_path`/`locales_dir` (real folders, not links, whose names
/// pass is_language_code) in byte order; empty when the folder does not exist; the system's
/// error text on any other failure, and a refusal when links take the folder out of the
/// repository.
Expected<std::vector<std::string>, std::string> language_folders(const std::string& repo_path,
                                                                      const std::string& locales_dir);

/// The `list_project_languages` command: language_folders, whose failures become `io` with the path
/// `repo_path` + "/" + `locales_dir`.
Result<std::vector<std::string>> list_project_languages(const std::string& repo_path,
                                                                const std::string& locales_dir);

}  // namespace tolvane_lib::languages
