/*
 * Provides temporary folders, scoped environment changes and whole-file text helpers for the
 * tests. Folders and variables are put right in destructors, so cleanup also happens when a test
 * returns early.
 */
#include "support/temp_dir.h"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tolvane_tests {

namespace fs = std::filesystem;

TempDir::TempDir(const std::string& prefix) {
  // mkdtemp replaces the six X in place, so it needs this writable copy.
  std::string tmpl = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (::mkdtemp(tmpl.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary folder from " + tmpl);
  }
  // Resolved so paths compare equal to what git reports for them.
  path_ = fs::canonical(tmpl);
}

TempDir::~TempDir() {
  // With an error code the removal reports failure without throwing, which a destructor must not
  // do.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

void ScopedEnv::remember(const std::string& name) {
  // Only the value before the first change is kept, so setting a variable twice still restores the
  // original.
  if (saved_.contains(name)) return;
  const char* old = std::getenv(name.c_str());
  // An empty optional marks a variable that did not exist and is to be unset again, unlike one set
  // to an empty text.
  saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
  remember(name);
  ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::unset(const std::string& name) {
  remember(name);
  ::unsetenv(name.c_str());
}

void write_text(const fs::path& file, const std::string& text) {
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// A file that cannot be opened reads as an empty text.
std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

}  // namespace tolvane_tests
