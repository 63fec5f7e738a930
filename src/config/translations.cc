#include "config/translations.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "base/regular_file.h"
#include "base/utf8.h"

namespace tolvane_lib::translations {

namespace {

std::string system_text(int error) { return std::system_category().message(error); }

/// Writes all of `bytes` to `fd`; the errno of the first failure, or 0.
int write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

Expected<Unit, WriteFailure> create_exclusive(const std::filesystem::path& path,
                                              const std::string& contents) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    int error = errno;
    return unexpected(WriteFailure{error == EEXIST, system_text(error)});
  }
  int error = write_all(fd, contents);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) return unexpected(WriteFailure{false, system_text(error)});
  return Unit{};
}

Expected<Unit, WriteFailure> replace_regular(const std::filesystem::path& path,
                                             const std::string& contents) {
  struct stat st {};
  mode_t mode = 0644;
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return unexpected(WriteFailure{false, "not a regular file"});
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return unexpected(WriteFailure{false, system_text(errno)});
  }
  // A new file renamed over the old one replaces a link that appears meanwhile instead of
  // writing through it.
  std::string temp = path.string() + ".XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return unexpected(WriteFailure{false, system_text(errno)});
  int error = write_all(fd, contents);
  if (error == 0 && ::fchmod(fd, mode) != 0) error = errno;
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    return unexpected(WriteFailure{false, system_text(error)});
  }
  return Unit{};
}

}  // namespace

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
  auto bytes = regular_file::read(path);
  if (!bytes) return unexpected(bytes.error().message());
  if (!utf8::is_valid(*bytes)) return unexpected(std::string("stream did not contain valid UTF-8"));
  return std::move(*bytes);
}

Expected<bool, std::string> path_exists(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return unexpected(system_text(errno));
}

Expected<Unit, WriteFailure> write_config_file(const std::filesystem::path& path,
                                               const std::string& contents, bool overwrite) {
  return overwrite ? replace_regular(path, contents) : create_exclusive(path, contents);
}

}  // namespace tolvane_lib::translations
