#include "repos/tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <memory>

namespace tolvane_lib::tree {

namespace fs = std::filesystem;

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

/// The folder `name` under `parent` (AT_FDCWD: a path), opened for listing without following a
/// link; the listing owns the descriptor.
Expected<DirPtr, TreeError> open_folder(int parent, const char* name, const fs::path& label) {
  int fd = openat(parent, name, kFolderFlags);
  if (fd < 0) return unexpected(TreeError{errno, label});
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    int error = errno;
    close(fd);
    return unexpected(TreeError{error, label});
  }
  return DirPtr(dir);
}

bool is_dot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

/// Calls `visit(fd, name, stat)` for each entry of `dir` other than "." and "..".
template <class Visit>
Expected<Unit, TreeError> each_entry(DIR* dir, const fs::path& label, Visit&& visit) {
  int fd = dirfd(dir);
  while (true) {
    errno = 0;
    dirent* entry = readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) return unexpected(TreeError{errno, label});
      return Unit{};
    }
    if (is_dot(entry->d_name)) continue;
    struct stat st;
    if (fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return unexpected(TreeError{errno, label / entry->d_name});
    }
    auto done = visit(fd, entry->d_name, st);
    if (!done) return done;
  }
}

Expected<Unit, TreeError> empty_folder(DIR* dir, const fs::path& label) {
  return each_entry(dir, label, [&](int fd, const char* name, const struct stat& st) -> Expected<Unit, TreeError> {
    fs::path child = label / name;
    if (S_ISDIR(st.st_mode)) {
      auto sub = open_folder(fd, name, child);
      if (!sub) return unexpected(sub.error());
      auto emptied = empty_folder(sub->get(), child);
      if (!emptied) return emptied;
      sub->reset();
      if (unlinkat(fd, name, AT_REMOVEDIR) != 0) return unexpected(TreeError{errno, child});
      return Unit{};
    }
    // Links, files and everything else go as the entry itself.
    if (unlinkat(fd, name, 0) != 0) return unexpected(TreeError{errno, child});
    return Unit{};
  });
}

uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

uint64_t own_size(const struct stat& st) {
  if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) return static_cast<uint64_t>(st.st_size);
  return 0;
}

Expected<uint64_t, TreeError> folder_size(DIR* dir, const fs::path& label) {
  uint64_t total = 0;
  auto walked = each_entry(dir, label, [&](int fd, const char* name, const struct stat& st) -> Expected<Unit, TreeError> {
    if (!S_ISDIR(st.st_mode)) {
      total = saturating_add(total, own_size(st));
      return Unit{};
    }
    fs::path child = label / name;
    auto sub = open_folder(fd, name, child);
    if (!sub) return unexpected(sub.error());
    auto size = folder_size(sub->get(), child);
    if (!size) return unexpected(size.error());
    total = saturating_add(total, *size);
    return Unit{};
  });
  if (!walked) return unexpected(walked.error());
  return total;
}

}  // namespace

Expected<Unit, TreeError> remove_tree_below(const fs::path& base,
                                            const std::vector<std::string>& relative) {
  if (relative.empty()) return unexpected(TreeError{EINVAL, base});
  int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return unexpected(TreeError{errno, base});
  // Each folder below `base` is held open while its entry is looked at, so a component swapped
  // for a link midway is never entered.
  std::vector<DirPtr> held;
  DIR* first = fdopendir(fd);
  if (first == nullptr) {
    int error = errno;
    close(fd);
    return unexpected(TreeError{error, base});
  }
  held.emplace_back(first);
  fs::path label = base;
  for (std::size_t i = 0; i < relative.size(); ++i) {
    int parent = dirfd(held.back().get());
    const char* name = relative[i].c_str();
    label /= relative[i];
    struct stat st;
    if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return unexpected(TreeError{errno, label});
    if (i + 1 < relative.size() && S_ISDIR(st.st_mode)) {
      auto next = open_folder(parent, name, label);
      if (!next) return unexpected(next.error());
      held.push_back(std::move(*next));
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      if (unlinkat(parent, name, 0) != 0) return unexpected(TreeError{errno, label});
      return Unit{};
    }
    auto dir = open_folder(parent, name, label);
    if (!dir) return unexpected(dir.error());
    auto emptied = empty_folder(dir->get(), label);
    if (!emptied) return emptied;
    dir->reset();
    if (unlinkat(parent, name, AT_REMOVEDIR) != 0) return unexpected(TreeError{errno, label});
    return Unit{};
  }
  return Unit{};
}

Expected<uint64_t, TreeError> walk_size(const fs::path& path) {
  auto dir = open_folder(AT_FDCWD, path.c_str(), path);
  if (!dir) return unexpected(dir.error());
  return folder_size(dir->get(), path);
}

}  // namespace tolvane_lib::tree
