/*
 * Reads and writes the repository's configuration file and turns each failure into an AppError
 * that carries the file's path. The functions ending in "_with" decide what happens and touch the
 * file system only through the callables they are given; the two commands pass in the real ones
 * defined at the end.
 */
#include "config/translations.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/file_access.h"
#include "base/os_error.h"

namespace tolvane_lib::translations {

std::filesystem::path config_file_path(const std::string& repo_path) {
  return std::filesystem::path(repo_path) / kConfigFileName;
}

Result<std::string> read_translations_config_with(const std::string& repo_path, const ReadFile& read) {
  std::filesystem::path path = config_file_path(repo_path);
  auto text = read(path);
  if (!text) return unexpected(AppError::io(path.string(), text.error()));
  return std::move(*text);
}

Result<std::string> write_translations_config_with(const std::string& repo_path,
                                                   const std::string& contents, bool overwrite,
                                                   const Exists& exists, const WriteFile& write) {
  std::filesystem::path path = config_file_path(repo_path);
  if (!overwrite) {
    // This check gives an early answer before anything is written. The file can still appear
    // afterwards, so the write reports that case itself and it becomes the same error below.
    auto present = exists(path);
    if (!present) return unexpected(AppError::io(path.string(), present.error()));
    if (*present) return unexpected(AppError::config_already_exists(path.string()));
  }
  auto written = write(path, contents, overwrite);
  if (!written) {
    if (written.error().already_exists) {
      return unexpected(AppError::config_already_exists(path.string()));
    }
    return unexpected(AppError::io(path.string(), written.error().message));
  }
  return path.string();
}

Result<std::string> read_translations_config(const std::string& repo_path) {
  return read_translations_config_with(repo_path, read_config_file);
}

Result<std::string> write_translations_config(const std::string& repo_path,
                                              const std::string& contents, bool overwrite) {
  return write_translations_config_with(repo_path, contents, overwrite, path_exists,
                                        write_config_file);
}

Expected<std::string, std::string> read_config_file(const std::filesystem::path& path) {
  auto text = file_access::read_text(path);
  if (!text) return unexpected(text.error().message());
  return std::move(*text);
}

Expected<bool, std::string> path_exists(const std::filesystem::path& path) {
  struct stat st {};
  // lstat looks at the link itself, so a link with a missing target counts as present.
  if (::lstat(path.c_str(), &st) == 0) return true;
  // Only ENOENT means absent. Another error, such as EACCES on a parent folder, leaves the
  // question open and is returned as a failure.
  if (errno == ENOENT) return false;
  return unexpected(os_error_text(errno));
}

Expected<Unit, WriteFailure> write_config_file(const std::filesystem::path& path,
                                               const std::string& contents, bool overwrite) {
  // Replacing renames a new file over the old one, so a link that appears meanwhile is
  // replaced instead of written through.
  auto written = overwrite ? file_access::replace(path, contents) : file_access::create_new(path, contents);
  if (!written) {
    const file_access::Failure& failure = written.error();
    // The error number is compared with EEXIST only when the failure came from the operating
    // system.
    bool exists = failure.kind == file_access::Failure::Kind::Os && failure.error == EEXIST;
    // With `overwrite` set, EEXIST is passed on as an ordinary failure, since an existing file is
    // no conflict then.
    return unexpected(WriteFailure{exists && !overwrite, failure.message()});
  }
  return Unit{};
}

}  // namespace tolvane_lib::translations
