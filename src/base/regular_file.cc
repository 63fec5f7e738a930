#include "base/regular_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/os_error.h"

namespace tolvane_lib::regular_file {

namespace {

/// Closes the descriptor when the read ends, whichever way.
struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

}  // namespace

std::string ReadFailure::message() const {
  if (too_large) return "file is larger than " + std::to_string(max_bytes) + " bytes";
  if (error == 0) return "not a regular file";
  return os_error_text(error);
}

Expected<std::string, ReadFailure> read(const std::filesystem::path& path, std::size_t max_bytes) {
  // O_NONBLOCK keeps a FIFO from blocking the open; O_NOFOLLOW refuses a link in last place.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return unexpected(ReadFailure{errno});
  FdCloser closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return unexpected(ReadFailure{errno});
  if (S_ISDIR(st.st_mode)) return unexpected(ReadFailure{EISDIR});
  if (!S_ISREG(st.st_mode)) return unexpected(ReadFailure{});
  const ReadFailure too_large{0, true, max_bytes};
  if (static_cast<std::size_t>(st.st_size) > max_bytes) return unexpected(too_large);

  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(ReadFailure{errno});
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    // The file may grow after fstat; the cap holds for what is read.
    if (bytes.size() > max_bytes) return unexpected(too_large);
  }
  return bytes;
}

}  // namespace tolvane_lib::regular_file
