#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace tolvane_tests {

/// A fresh folder under the system's temporary folder, removed with everything in it when
/// this object goes away.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "tolvane-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/// Sets or unsets variables of the test process's environment, which children inherit, and
/// puts every touched variable back as it was when this object goes away.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);

 private:
  void remember(const std::string& name);

  std::map<std::string, std::optional<std::string>> saved_;
};

/// Writes `text` to `file`, creating its parent folders.
void write_text(const std::filesystem::path& file, const std::string& text);

/// The whole content of `file`, or "" when it cannot be read.
std::string read_text(const std::filesystem::path& file);

}  // namespace tolvane_tests
