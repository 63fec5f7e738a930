#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"

namespace tolvane_lib::file_access {

/// Owns one open file descriptor and closes it when it goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  /// Gives the descriptor up without closing it.
  int release();
  /// Closes now: 0, or the errno of a failed close (a write may have been lost).
  int close();

 private:
  int fd_ = -1;
};

/// Why a file operation failed.
struct Failure {
  enum class Kind { Os, NotRegular, TooLarge, NotUtf8, Outside };
  Kind kind = Kind::Os;
  int error = 0;              ///< the errno, for Os
  std::size_t max_bytes = 0;  ///< the cap, for TooLarge

  static Failure os(int error) { return {Kind::Os, error, 0}; }
  /// The text an `io` error carries: the system's text with its number, or a short explanation.
  std::string message() const;
};

template <class T>
using Outcome = Expected<T, Failure>;

/// Writes all of `bytes` to `fd`, going on after interruptions: 0, or the errno of the failure.
int write_all(int fd, std::string_view bytes);

/// Opens a folder for listing or for *_at calls; with `follow_link` false a link in last place
/// fails (ELOOP or ENOTDIR).
Outcome<Fd> open_folder(const std::filesystem::path& path, bool follow_link = true);
/// Opens the folder `name` inside the open folder `dir`, never through a link.
Outcome<Fd> open_folder_at(int dir, const std::string& name);

/// One folder entry; `type` is the entry's own (a link is Other, whatever it points at).
struct FolderEntry {
  enum class Type { File, Folder, Other };
  std::string name;
  Type type = Type::Other;

  bool operator==(const FolderEntry&) const = default;
};

/// The entries of an open folder in the system's order, without "." and "..", names that are
/// not UTF-8 and entries whose type cannot be read.
Outcome<std::vector<FolderEntry>> list_folder(Fd folder);
/// list_folder of the folder at `path` (followed when it is a link).
Outcome<std::vector<FolderEntry>> list_folder(const std::filesystem::path& path);

/// Files read from a repository are outside input: anything bigger than this is refused.
inline constexpr std::size_t kMaxBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

/// The bytes of the regular file at `path`, whose last component must not be a link (ELOOP);
/// a FIFO, device or folder fails at once instead of blocking.
Outcome<std::string> read_regular(const std::filesystem::path& path, std::size_t max_bytes = kMaxBytes);
/// read_regular of the file `name` in the open folder `dir` (AT_FDCWD: the working folder).
Outcome<std::string> read_regular_at(int dir, const std::string& name, std::size_t max_bytes = kMaxBytes);
/// read_regular that also requires the bytes to be UTF-8.
Outcome<std::string> read_text(const std::filesystem::path& path, std::size_t max_bytes = kMaxBytes);

/// Replaces (or creates) the file `name` in the open folder `dir` with `bytes`, so that readers
/// see the old file or the new one, never a mixture: a new file beside it (never through a
/// link) is written, synced and renamed over it, then the folder is synced. A replaced file
/// keeps its mode; a new one gets `new_mode` less the umask. Anything but a regular file in
/// the way fails. On every failure the temporary file is gone and the old file untouched.
Outcome<Unit> replace_at(int dir, const std::string& name, std::string_view bytes,
                         mode_t new_mode = 0644);
/// replace_at in the folder of `path` (which must exist).
Outcome<Unit> replace(const std::filesystem::path& path, std::string_view bytes, mode_t new_mode = 0644);

/// Creates the file at `path` with `bytes`, failing with EEXIST when anything (a link
/// included) is there; a half-written file is removed again.
Outcome<Unit> create_new(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644);

/// The folder `relative` names under `repo` (an absolute `relative` names itself, ".." parts
/// are followed) with every link on the way resolved. Links may take it as far as the name
/// reaches by itself and no further: inside the repository, or for a name that leads out of it,
/// inside the nearest folder holding both; otherwise Outside. A missing folder fails with ENOENT.
Outcome<std::string> resolve_folder(const std::filesystem::path& repo, std::string_view relative);

/// The folder resolve_folder finds, opened for reading. Folders above the repository (or above the
/// nearest folder holding both, for a name that leads out) need only search permission; from
/// there on it is opened one component at a time without following a link: a link put in its
/// way after the check is refused (ELOOP or ENOTDIR), never followed.
Outcome<Fd> open_resolved_folder(const std::filesystem::path& repo, std::string_view relative);

/// The parts of a folder given relative to a repository root ("/" and "\" separate; empty and
/// "." parts dropped), or why it does not name a folder inside: it is absolute, or (unless
/// `parents_allowed`) a part is "..". `what` names the argument in the message.
Expected<std::vector<std::string>, std::string> folder_inside_repo(std::string_view relative,
                                                                  std::string_view what,
                                                                  bool parents_allowed = false);

}  // namespace tolvane_lib::file_access
