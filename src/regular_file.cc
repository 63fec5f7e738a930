/*
 * Reads a whole file into memory, provided it is a regular file within a size limit. The path is
 * opened once and the type and size are checked on the open descriptor, so replacing the path
 * meanwhile can't change which file is read. Every return after a successful open closes the
 * descriptor first.
 */
#include "regular_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tolvane_lib::regular_file {

namespace {

std::string system_text(int error) { return std::system_category().message(error); }

}  // namespace

Expected<std::string, std::string> read(const std::filesystem::path& path, std::size_t max_bytes) {
  // O_NONBLOCK keeps a FIFO from blocking the open; O_NOFOLLOW refuses a link in last place.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ELOOP) return unexpected(std::string("is a symbolic link"));
    return unexpected(system_text(errno));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close may overwrite errno.
    int error = errno;
    ::close(fd);
    return unexpected(system_text(error));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    if (S_ISDIR(st.st_mode)) return unexpected(system_text(EISDIR));
    return unexpected(std::string("not a regular file"));
  }
  // Exactly max_bytes passes; one byte more is refused before anything is read.
  if (static_cast<std::size_t>(st.st_size) > max_bytes) {
    ::close(fd);
    return unexpected("file is larger than " + std::to_string(max_bytes) + " bytes");
  }
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      // A signal interrupted the call before any data arrived, so the read is simply repeated.
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return unexpected(system_text(error));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    // The file may grow after fstat; the cap holds for what is read.
    if (bytes.size() > max_bytes) {
      ::close(fd);
      return unexpected("file is larger than " + std::to_string(max_bytes) + " bytes");
    }
  }
  ::close(fd);
  return bytes;
}

}  // namespace tolvane_lib::regular_file
