/*
 * Reads, lists and replaces files through POSIX calls, returning failures as values that carry an
 * errno or a reason. Descriptors sit in Fd objects, so an early return closes them. The path
 * versions open a folder or pass AT_FDCWD and then hand over to the descriptor versions, which do
 * the work. Replacing goes through a temporary file and a rename in the same open folder. Folder
 * names from a repository are first resolved and checked against what the name itself reaches,
 * then opened one component at a time.
 */
#include "base/file_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>

#include "base/os_error.h"
#include "base/posix_path.h"
#include "base/utf8.h"

namespace tolvane_lib::file_access {

namespace fs = std::filesystem;

// The self-move test matters: without it, close() would drop the very descriptor being kept. The
// old descriptor is closed before the new one is taken, and the result of that close is lost, so
// call close() first where it matters.
Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.release();
  }
  return *this;
}

Fd::~Fd() { close(); }

int Fd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

// The descriptor is given up before ::close runs, so even a failed close is not repeated by the
// destructor, which could hit a number already reused. Closing an empty Fd counts as success.
int Fd::close() {
  if (fd_ < 0) return 0;
  int result = ::close(release());
  return result == 0 ? 0 : errno;
}

std::string Failure::message() const {
  switch (kind) {
    case Kind::NotRegular:
      return "not a regular file";
    case Kind::TooLarge:
      return "file is larger than " + std::to_string(max_bytes) + " bytes";
    case Kind::NotUtf8:
      return "stream did not contain valid UTF-8";
    case Kind::Outside:
      return "symbolic link points outside the repository";
    case Kind::Os:
      // Only this kind leaves the switch; its text comes from the stored errno.
      break;
  }
  return os_error_text(error);
}

// One write may take only part of the bytes, so the loop drops what was taken and goes on with the
// rest. On failure, earlier parts may already be in the file; callers have to discard it.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

Outcome<Fd> open_folder(const fs::path& path, bool follow_link) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW);
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) return unexpected(Failure::os(errno));
  return Fd(fd);
}

Outcome<Fd> open_folder_at(int dir, const std::string& name) {
  int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return unexpected(Failure::os(errno));
  return Fd(fd);
}

namespace {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// The mode must come from a call that does not follow links, so that a link ends up as Other.
FolderEntry::Type type_of(mode_t mode) {
  if (S_ISREG(mode)) return FolderEntry::Type::File;
  if (S_ISDIR(mode)) return FolderEntry::Type::Folder;
  return FolderEntry::Type::Other;
}

}  // namespace

Outcome<std::vector<FolderEntry>> list_folder(Fd folder) {
  DIR* d = ::fdopendir(folder.get());
  // On failure the descriptor still belongs to `folder`, whose destructor closes it; ownership
  // moves to the stream only on success.
  if (d == nullptr) return unexpected(Failure::os(errno));
  folder.release();  // the stream owns it now
  std::unique_ptr<DIR, DirCloser> guard(d);
  std::vector<FolderEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on an error, and leaves errno alone at the end.
    // Clearing it before each call is what tells the two apart.
    errno = 0;
    const dirent* e = ::readdir(d);
    if (e == nullptr) {
      if (errno != 0) return unexpected(Failure::os(errno));
      break;
    }
    const std::string_view name(e->d_name);
    if (name == "." || name == ".." || !utf8::is_valid(name)) continue;
    FolderEntry::Type type = FolderEntry::Type::Other;
    if (e->d_type == DT_REG) {
      type = FolderEntry::Type::File;
    } else if (e->d_type == DT_DIR) {
      // Some file systems do not fill in d_type, so the entry is looked up by name. An entry that
      // cannot be examined, such as one removed meanwhile, is left out and the listing goes on.
      type = FolderEntry::Type::Folder;
    } else if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = type_of(st.st_mode);
    }
    entries.push_back({std::string(name), type});
  }
  return entries;
}

Outcome<std::vector<FolderEntry>> list_folder(const fs::path& path) {
  auto folder = open_folder(path);
  if (!folder) return unexpected(folder.error());
  return list_folder(std::move(*folder));
}

Outcome<std::string> read_regular(const fs::path& path, std::size_t max_bytes) {
  // AT_FDCWD makes a relative path start at the working folder; an absolute path ignores it.
  return read_regular_at(AT_FDCWD, path.string(), max_bytes);
}

Outcome<std::string> read_regular_at(int dir, const std::string& name, std::size_t max_bytes) {
  // O_NONBLOCK keeps a FIFO from blocking the open; O_NOFOLLOW refuses a link in last place.
  Fd fd(::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!fd) return unexpected(Failure::os(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return unexpected(Failure::os(errno));
  // A folder can be opened read-only, so it has to be caught here. It is reported as EISDIR, while
  // FIFOs and devices get NotRegular.
  if (S_ISDIR(st.st_mode)) return unexpected(Failure::os(EISDIR));
  if (!S_ISREG(st.st_mode)) return unexpected(Failure{Failure::Kind::NotRegular});
  const Failure too_large{Failure::Kind::TooLarge, 0, max_bytes};
  // Checked before the reserve below, so a huge file is refused without allocating memory for it.
  // A file of exactly max_bytes is accepted.
  if (static_cast<std::size_t>(st.st_size) > max_bytes) return unexpected(too_large);

  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(Failure::os(errno));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    // The file may grow after fstat; the cap holds for what is read.
    if (bytes.size() > max_bytes) return unexpected(too_large);
  }
  return bytes;
}

Outcome<std::string> read_text(const fs::path& path, std::size_t max_bytes) {
  auto bytes = read_regular(path, max_bytes);
  if (bytes && !utf8::is_valid(*bytes)) return unexpected(Failure{Failure::Kind::NotUtf8});
  return bytes;
}

namespace {

/// A fresh file beside `name`, created exclusively so nothing in its place is written through.
Outcome<std::pair<Fd, std::string>> create_temporary(int dir, const std::string& name, mode_t mode) {
  static std::atomic<uint64_t> counter{0};
  for (int attempt = 0;; ++attempt) {
    // Starts with "." and the file's name so strays are recognisable and hidden.
    std::string temp = "." + name + ".tmp-" + std::to_string(::getpid()) + "-" +
                       std::to_string(counter.fetch_add(1));
    int fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return std::pair<Fd, std::string>(Fd(fd), std::move(temp));
    if (errno != EEXIST || attempt >= 100) return unexpected(Failure::os(errno));
  }
}

}  // namespace

Outcome<Unit> replace_at(int dir, const std::string& name, std::string_view bytes, mode_t new_mode) {
  struct stat st {};
  bool exists = false;
  // The entry itself is examined, not what a link points at, so a link counts as not regular.
  // ENOENT just means a new file; other errors stop before anything is created.
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(st.st_mode)) return unexpected(Failure{Failure::Kind::NotRegular});
    exists = true;
  } else if (errno != ENOENT) {
    return unexpected(Failure::os(errno));
  }
  // While an existing file is being replaced, the new bytes stay private to the owner until fchmod
  // copies the old mode. A new file gets its mode at creation, where the umask applies.
  auto created = create_temporary(dir, name, exists ? 0600 : new_mode);
  if (!created) return unexpected(created.error());
  auto& [fd, temp] = *created;

  // Each step runs only if those before it succeeded, and `error` keeps the first failure. The
  // close is the exception: it always runs, but its result counts only when nothing failed
  // earlier. The rename comes last, so a partly written or unsynced file does not take over the
  // name.
  int error = write_all(fd.get(), bytes);
  if (error == 0 && exists && ::fchmod(fd.get(), st.st_mode & 07777) != 0) error = errno;
  if (error == 0 && ::fsync(fd.get()) != 0) error = errno;
  if (int closed = fd.close(); error == 0) error = closed;
  if (error == 0 && ::renameat(dir, temp.c_str(), dir, name.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlinkat(dir, temp.c_str(), 0);
    return unexpected(Failure::os(error));
  }
  // The rename is durable only once the folder entry is on disk; some file systems cannot
  // sync a folder (EINVAL) and have nothing more to do.
  if (::fsync(dir) != 0 && errno != EINVAL) return unexpected(Failure::os(errno));
  return Unit{};
}

Outcome<Unit> replace(const fs::path& path, std::string_view bytes, mode_t new_mode) {
  // A bare file name has an empty parent path, which cannot be opened, so "." stands in for it.
  const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
  auto dir = open_folder(parent);
  if (!dir) return unexpected(dir.error());
  return replace_at(dir->get(), path.filename().string(), bytes, new_mode);
}

Outcome<Unit> create_new(const fs::path& path, std::string_view bytes, mode_t mode) {
  // O_EXCL means that success here proves this call created the file. The cleanup below therefore
  // cannot remove a file that was there before.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return unexpected(Failure::os(errno));
  int error = write_all(fd.get(), bytes);
  if (error == 0 && ::fsync(fd.get()) != 0) error = errno;
  if (int closed = fd.close(); error == 0) error = closed;
  if (error != 0) {
    ::unlink(path.c_str());
    return unexpected(Failure::os(error));
  }
  return Unit{};
}

Outcome<std::string> resolve_folder(const fs::path& repo, std::string_view relative) {
  auto root = posix_path::canonical(repo.string());
  if (!root) return unexpected(Failure::os(root.error()));
  // Joining with an absolute `relative` drops the root, which is how such a name comes to stand
  // for itself.
  const fs::path named = fs::path(*root) / fs::path(std::string(relative));
  auto resolved = posix_path::canonical(named.string());
  if (!resolved) return unexpected(Failure::os(resolved.error()));
  // A repository's contents are outside input: its committed links may not widen what the
  // configured name reaches.
  const std::string lexical = named.lexically_normal().string();
  const auto inside = posix_path::components(*root);
  const auto wanted = posix_path::components(lexical);
  // Builds the longest leading path that the repository and the name share, with ".." already
  // worked out in the text. For a root of /home/u/repo, "locales" gives /home/u/repo, while
  // "../other/x" gives /home/u, so links may then lead anywhere below /home/u.
  std::string reach;
  for (std::size_t i = 0; i < inside.size() && i < wanted.size() && inside[i] == wanted[i]; ++i) {
    if (!reach.empty() && reach != "/") reach += '/';
    reach += inside[i];
  }
  if (!posix_path::lies_inside(*resolved, reach)) return unexpected(Failure{Failure::Kind::Outside});
  return std::move(*resolved);
}

Outcome<Fd> open_resolved_folder(const fs::path& repo, std::string_view relative) {
  auto root = posix_path::canonical(repo.string());
  if (!root) return unexpected(Failure::os(root.error()));
  auto resolved = resolve_folder(repo, relative);
  if (!resolved) return unexpected(resolved.error());
  // The walk starts at the deepest folder the clone and the resolved folder share (the clone
  // itself unless the name leads out of it). Above it, only search permission is needed, as for
  // `ls`: a shared /home may be 0711. Below it the resolved path holds no link; one found there
  // now was put there since, and is refused (ELOOP or ENOTDIR), never followed.
  const auto inside = posix_path::components(*root);
  const auto wanted = posix_path::components(*resolved);
  std::size_t shared = 0;
  std::string start;
  // `shared` ends as the index of the first component still to be opened. With the clone at
  // /r/repo and a resolved folder /r/repo/real/locales, the walk starts at /r/repo and then opens
  // "real" and "locales".
  for (; shared < inside.size() && shared < wanted.size() && inside[shared] == wanted[shared]; ++shared) {
    if (!start.empty() && start != "/") start += '/';
    start += inside[shared];
  }
  // O_PATH yields a handle for further openat calls without needing read permission on the folder.
  Fd at(::open(start.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!at) return unexpected(Failure::os(errno));
  for (std::size_t i = shared; i < wanted.size(); ++i) {
    Fd next(::openat(at.get(), std::string(wanted[i]).c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return unexpected(Failure::os(errno));
    // Closes the parent's handle, so only one level is held open at a time.
    at = std::move(next);
  }
  // Only the folder itself is read.
  Fd folder(::openat(at.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return unexpected(Failure::os(errno));
  return folder;
}

Expected<std::vector<std::string>, std::string> folder_inside_repo(std::string_view relative,
                                                                  std::string_view what,
                                                                  bool parents_allowed) {
  if (!relative.empty() && relative.front() == '/') {
    return unexpected(std::string(what) + " must be a relative path inside the repo");
  }
  std::vector<std::string> parts;
  std::string part;
  // Ends the current part. "./apps//web/" yields "apps" and "web", because the "." and the empty
  // parts are dropped; ".." is kept for the check below.
  auto flush = [&] {
    if (!part.empty() && part != ".") parts.push_back(part);
    part.clear();
  };
  for (char c : relative) {
    if (c == '/' || c == '\\') {
      flush();
    } else {
      part += c;
    }
  }
  // The last part has no separator after it when the text does not end in one.
  flush();
  if (!parents_allowed) {
    for (const std::string& p : parts) {
      // The parts are not worked out against each other, so "a/../b" is refused even though it
      // would stay inside.
      if (p == "..") return unexpected(std::string(what) + " must not escape the repo root");
    }
  }
  return parts;
}

}  // namespace tolvane_lib::file_access
