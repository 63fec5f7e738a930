#include "git/remote_refs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <map>
#include <string_view>
#include <thread>

#include "git/ref_names.h"

namespace tolvane_lib::branches {

namespace {

constexpr std::string_view kRemotes = "refs/remotes/";
/// A SHA-1 object id in hex; a repository of longer ids is left to git.
constexpr size_t kIdLength = 40;
/// A loose ref holds an id or "ref: <name>"; anything longer is left to git.
constexpr size_t kMaxLooseBytes = 512;
/// Loose refs per reading thread: the reads are system calls waiting on the kernel, so a few
/// threads take a fraction of the time of one, and a short list needs no thread of its own.
constexpr size_t kFilesPerThread = 1024;
constexpr size_t kMaxThreads = 4;

bool is_object_id(std::string_view text) {
  if (text.size() != kIdLength) return false;
  bool all_zero = true;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    all_zero = all_zero && c == '0';
  }
  // git takes the null id for a broken ref and skips it.
  return !all_zero;
}

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

enum class Loose { Id, Symbolic, Other };

/// A loose ref's content as git reads it: an id followed by nothing or white space (git
/// ignores what follows), or "ref:" and a name.
Loose kind_of(std::string_view content, std::string& id) {
  if (content.starts_with("ref:")) return Loose::Symbolic;
  if (content.size() < kIdLength || !is_object_id(content.substr(0, kIdLength))) return Loose::Other;
  if (content.size() > kIdLength && !is_space(content[kIdLength])) return Loose::Other;
  id = std::string(content.substr(0, kIdLength));
  return Loose::Id;
}

/// A remote's symbolic HEAD, "refs/remotes/<remote>/HEAD": the branch list never shows it.
bool is_remote_head(std::string_view ref) {
  std::string_view name = ref.substr(kRemotes.size());
  return name.size() > 4 && name.ends_with("/HEAD");
}

struct LooseFile {
  std::string ref;
  std::string path;
};

/// Adds the loose refs under `folder` (ref names starting with `prefix`), skipping what git's
/// own walk skips: names starting with "." and lock files. False on anything else unusual.
bool walk(const std::string& folder, const std::string& prefix, std::vector<LooseFile>& out) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  bool plain = true;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name.empty() || name.front() == '.' || name.ends_with(".lock")) continue;
    std::string path = folder + "/" + std::string(name);
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) type = DT_UNKNOWN;
      else if (S_ISDIR(st.st_mode)) type = DT_DIR;
      else if (S_ISREG(st.st_mode)) type = DT_REG;
    }
    std::string ref = prefix + std::string(name);
    if (type == DT_DIR) {
      plain = walk(path, ref + "/", out);
    } else if (type == DT_REG && ref_names::is_ref_name(ref)) {
      out.push_back({std::move(ref), std::move(path)});
    } else {
      // A symbolic link, a name git refuses, a file gone meanwhile.
      plain = false;
    }
    if (!plain) break;
  }
  ::closedir(dir);
  return plain;
}

/// The file's bytes, at most kMaxLooseBytes; none when it cannot be read or is longer.
std::optional<std::string> read_small(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::array<char, kMaxLooseBytes + 1> buffer{};
  size_t length = 0;
  bool ok = true;
  while (length < buffer.size()) {
    ssize_t n = ::read(fd, buffer.data() + length, buffer.size() - length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    length += static_cast<size_t>(n);
  }
  ::close(fd);
  if (!ok || length > kMaxLooseBytes) return std::nullopt;
  return std::string(buffer.data(), length);
}

/// Reads every file's content into `contents` on a few threads; false when one fails.
bool read_all(const std::vector<LooseFile>& files, std::vector<std::string>& contents) {
  contents.resize(files.size());
  std::atomic<bool> ok = true;
  auto read_range = [&](size_t from, size_t to) {
    for (size_t i = from; i < to && ok.load(std::memory_order_relaxed); ++i) {
      auto content = read_small(files[i].path);
      if (!content) ok = false;
      else contents[i] = std::move(*content);
    }
  };
  size_t threads = std::min(kMaxThreads, 1 + files.size() / kFilesPerThread);
  size_t per = (files.size() + threads - 1) / std::max<size_t>(threads, 1);
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < threads; ++t) {
    helpers.emplace_back(read_range, t * per, std::min(files.size(), (t + 1) * per));
  }
  read_range(0, std::min(files.size(), per));
  for (std::thread& helper : helpers) helper.join();
  return ok;
}

/// The packed remote-tracking refs into `refs`; false when a line is not one git writes.
bool read_packed(const std::filesystem::path& file, std::map<std::string, std::string>& refs) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  std::string text;
  std::array<char, 65536> buffer{};
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    text.append(buffer.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  if (!ok || (!text.empty() && text.back() != '\n')) return false;
  std::string_view rest = text;
  bool first = true;
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest.remove_prefix(nl + 1);
    if (first && line.starts_with("# pack-refs with:")) {
      first = false;
      continue;
    }
    first = false;
    // A tag's peeled id, for the ref above it.
    if (line.starts_with('^') && is_object_id(line.substr(1))) continue;
    if (line.size() < kIdLength + 2 || line[kIdLength] != ' ' || !is_object_id(line.substr(0, kIdLength))) {
      return false;
    }
    std::string_view ref = line.substr(kIdLength + 1);
    if (!ref.starts_with(kRemotes)) continue;
    if (!ref_names::is_ref_name(ref)) return false;
    refs.insert_or_assign(std::string(ref), std::string(line.substr(0, kIdLength)));
  }
  return true;
}

}  // namespace

std::optional<std::filesystem::path> plain_git_folder(const std::filesystem::path& repo) {
  std::filesystem::path git = repo / ".git";
  struct stat st {};
  if (::lstat(git.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  // A linked worktree keeps its refs elsewhere; a reftable keeps them in tables.
  if (::lstat((git / "commondir").c_str(), &st) == 0 || ::lstat((git / "reftable").c_str(), &st) == 0) {
    return std::nullopt;
  }
  auto head = read_small((git / "HEAD").string());
  if (!head) return std::nullopt;
  std::string_view target = *head;
  if (target.starts_with("ref:")) {
    target.remove_prefix(4);
    while (!target.empty() && is_space(target.front())) target.remove_prefix(1);
    // Then git marks that remote-tracking ref as the one checked out.
    if (target.starts_with(kRemotes)) return std::nullopt;
  }
  return git;
}

std::optional<std::vector<RefTip>> read_remote_refs(const std::filesystem::path& git_folder) {
  std::map<std::string, std::string> refs;
  if (!read_packed(git_folder / "packed-refs", refs)) return std::nullopt;
  std::vector<LooseFile> files;
  std::string top = (git_folder / "refs" / "remotes").string();
  struct stat st {};
  if (::lstat(top.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode) || !walk(top, std::string(kRemotes), files)) return std::nullopt;
  } else if (errno != ENOENT) {
    return std::nullopt;
  }
  std::vector<std::string> contents;
  if (!read_all(files, contents)) return std::nullopt;
  for (size_t i = 0; i < files.size(); ++i) {
    std::string id;
    switch (kind_of(contents[i], id)) {
      case Loose::Id:
        refs.insert_or_assign(std::move(files[i].ref), std::move(id));
        break;
      case Loose::Symbolic:
        if (!is_remote_head(files[i].ref)) return std::nullopt;
        refs.erase(files[i].ref);
        break;
      case Loose::Other:
        return std::nullopt;
    }
  }
  std::vector<RefTip> out;
  out.reserve(refs.size());
  for (auto& [ref, tip] : refs) out.push_back({ref, std::move(tip)});
  return out;
}

}  // namespace tolvane_lib::branches
