/*
 * Walks from the locales folder up to the repository root and collects the formatter files on the
 * way. The folder text is split and checked before the first ConfigFs call. After that, a folder
 * or file that cannot be read is skipped, so only a refused locales_dir gives an error.
 */
#include "config/formatter_config.h"

#include "base/file_access.h"
#include "config/translations.h"

namespace tolvane_lib::formatter_config {

void to_json(nlohmann::ordered_json& j, const FormatterConfigFile& file) {
  j = nlohmann::ordered_json{{"path", file.path}, {"contents", file.contents}};
}

Expected<std::string, std::string> RealConfigFs::read_to_string(const std::filesystem::path& path) {
  return translations::read_config_file(path);
}

std::optional<std::filesystem::path> RealConfigFs::folder(const std::string& repo, const std::string& relative) {
  auto resolved = file_access::resolve_folder(repo, relative);
  if (!resolved) return std::nullopt;
  return std::filesystem::path(std::move(*resolved));
}

Result<std::vector<FormatterConfigFile>> read_formatter_configs_with(ConfigFs& fs,
                                                                    const std::string& repo_path,
                                                                    const std::string& locales_dir) {
  auto inside = file_access::folder_inside_repo(locales_dir, "locales_dir");
  if (!inside) return unexpected(AppError::io(locales_dir, std::move(inside).error()));
  const std::vector<std::string>& parts = *inside;

  std::vector<FormatterConfigFile> found;
  // k is the number of leading parts kept, from all of them down to none: parts a and b give
  // "a/b", then "a", then "" for the root. Testing k before lowering it ends the loop at zero
  // without the unsigned counter wrapping inside the body.
  for (std::size_t k = parts.size() + 1; k-- > 0;) {
    std::string relative;
    for (std::size_t i = 0; i < k; ++i) relative += (i ? "/" : "") + parts[i];
    auto folder = fs.folder(repo_path, relative);
    if (!folder) continue;
    for (const char* name : kFileNames) {
      auto text = fs.read_to_string(*folder / name);
      if (!text) continue;
      found.push_back({relative.empty() ? name : relative + "/" + name, std::move(*text)});
    }
  }
  return found;
}

Result<std::vector<FormatterConfigFile>> read_formatter_configs(const std::string& repo_path,
                                                               const std::string& locales_dir) {
  RealConfigFs fs;
  return read_formatter_configs_with(fs, repo_path, locales_dir);
}

}  // namespace tolvane_lib::formatter_config
