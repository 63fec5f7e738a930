// A generated translation project on disk, shared by the locale-file benchmarks.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace bench_support {

constexpr int kLanguages = 30;
constexpr int kNamespaces = 10;
constexpr int kKeys = 2000;
constexpr const char* kLocalesDir = "src/locales";

/// 30 languages × 10 namespaces × 2,000 keys under <tmp>/src/locales, nested three levels,
/// every tenth key a _one/_other plural pair; removed again on destruction.
struct LocaleProject {
  std::filesystem::path repo;
  std::vector<std::string> files;  // full paths, in the reader's order
  int64_t bytes = 0;

  LocaleProject() {
    namespace fs = std::filesystem;
    std::string tmpl = (fs::temp_directory_path() / "locale_files_bench.XXXXXX").string();
    repo = ::mkdtemp(tmpl.data());
    static const char* const kCodes[kLanguages] = {
        "ar", "bg", "cs", "da", "de", "el", "en", "es", "es-419", "fi",
        "fr", "he", "hi", "hu", "id", "it", "ja", "ko", "nb", "nl",
        "pl", "pt", "pt-BR", "ro", "ru", "sv", "th", "tr", "uk", "zh-Hant"};
    for (int l = 0; l < kLanguages; ++l) {
      const fs::path dir = repo / kLocalesDir / kCodes[l];
      fs::create_directories(dir);
      for (int n = 0; n < kNamespaces; ++n) {
        nlohmann::ordered_json doc = nlohmann::ordered_json::object();
        for (int k = 0; k < kKeys; ++k) {
          auto& section = doc["section" + std::to_string(k / 100)];
          auto& group = section["group" + std::to_string(k / 20 % 5)];
          const std::string key = "key" + std::to_string(k);
          const std::string text = std::string(kCodes[l]) + " text for " + key +
                                   (k % 7 == 0 ? " — caf\xC3\xA9 \xE2\x9C\x93" : "");
          if (k % 10 == 0) {
            group[key + "_one"] = "{{count}} item: " + text;
            group[key + "_other"] = "{{count}} items: " + text;
          } else {
            group[key] = text;
          }
        }
        const fs::path file = dir / ("ns" + std::to_string(n) + ".json");
        const std::string out = doc.dump(2) + "\n";
        std::ofstream(file, std::ios::binary) << out;
        files.push_back(file.string());
        bytes += static_cast<int64_t>(out.size());
      }
    }
  }
  ~LocaleProject() {
    std::error_code ec;
    std::filesystem::remove_all(repo, ec);
  }
  LocaleProject(const LocaleProject&) = delete;
  LocaleProject& operator=(const LocaleProject&) = delete;
};

/// The one project of a benchmark process, made on first use.
inline LocaleProject& locale_project() {
  static LocaleProject p;
  return p;
}

}  // namespace bench_support
