#include "git/remote_refs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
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
  Loose kind = Loose::Other;
  std::string id;  ///< when kind is Id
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
      out.push_back({std::move(ref), std::move(path), Loose::Other, {}});
    } else {
      // A symbolic link, a name git refuses, a file gone meanwhile.
      plain = false;
    }
    if (!plain) break;
  }
  ::closedir(dir);
  return plain;
}

using LooseBuffer = std::array<char, kMaxLooseBytes + 1>;

/// The file's bytes into `buffer`: their count, at most kMaxLooseBytes; none when it cannot be
/// read or is longer.
std::optional<size_t> read_small(const char* path, LooseBuffer& buffer) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  // One read: a regular file's read ends short only at its end, and a second read to see the
  // end would add a quarter to the system calls of ten thousand refs. Should one ever end
  // short elsewhere, what it holds is the whole id still, or no id and git lists the refs.
  ssize_t n;
  do {
    n = ::read(fd, buffer.data(), buffer.size());
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n < 0 || static_cast<size_t>(n) > kMaxLooseBytes) return std::nullopt;
  return static_cast<size_t>(n);
}

/// Reads and classifies every file on a few threads; false when one cannot be read.
bool read_all(std::vector<LooseFile>& files) {
  std::atomic<bool> ok = true;
  auto read_range = [&](size_t from, size_t to) {
    LooseBuffer buffer;
    for (size_t i = from; i < to && ok.load(std::memory_order_relaxed); ++i) {
      auto length = read_small(files[i].path.c_str(), buffer);
      if (!length) ok = false;
      else files[i].kind = kind_of(std::string_view(buffer.data(), *length), files[i].id);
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

bool by_ref(const RefTip& a, const RefTip& b) { return a.ref < b.ref; }

/// The packed remote-tracking refs, sorted by name; none when a line is not one git writes or
/// a name comes twice.
std::optional<std::vector<RefTip>> read_packed(const std::filesystem::path& file) {
  std::vector<RefTip> refs;
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return refs;
    return std::nullopt;
  }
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
  if (!ok || (!text.empty() && text.back() != '\n')) return std::nullopt;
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
      return std::nullopt;
    }
    std::string_view ref = line.substr(kIdLength + 1);
    if (!ref.starts_with(kRemotes)) continue;
    if (!ref_names::is_ref_name(ref)) return std::nullopt;
    refs.push_back({std::string(ref), std::string(line.substr(0, kIdLength))});
  }
  // git writes them sorted.
  if (!std::is_sorted(refs.begin(), refs.end(), by_ref)) std::sort(refs.begin(), refs.end(), by_ref);
  auto twice = std::adjacent_find(refs.begin(), refs.end(), [](const RefTip& a, const RefTip& b) { return a.ref == b.ref; });
  if (twice != refs.end()) return std::nullopt;
  return refs;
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
  LooseBuffer buffer;
  auto length = read_small((git / "HEAD").c_str(), buffer);
  if (!length) return std::nullopt;
  std::string_view target(buffer.data(), *length);
  if (target.starts_with("ref:")) {
    target.remove_prefix(4);
    while (!target.empty() && is_space(target.front())) target.remove_prefix(1);
    // Then git marks that remote-tracking ref as the one checked out.
    if (target.starts_with(kRemotes)) return std::nullopt;
  }
  return git;
}

std::optional<std::vector<RefTip>> read_remote_refs(const std::filesystem::path& git_folder) {
  std::vector<LooseFile> files;
  std::string top = (git_folder / "refs" / "remotes").string();
  struct stat st {};
  if (::lstat(top.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode) || !walk(top, std::string(kRemotes), files)) return std::nullopt;
  } else if (errno != ENOENT) {
    return std::nullopt;
  }
  if (!read_all(files)) return std::nullopt;
  // Packed after loose, as git reads them: packing writes the new packed-refs before it deletes
  // the loose files, so a ref being packed meanwhile is found in one or the other.
  auto packed = read_packed(git_folder / "packed-refs");
  if (!packed) return std::nullopt;
  std::vector<RefTip> loose;
  loose.reserve(files.size());
  // A remote's symbolic HEAD hides a packed ref of its name, as any loose ref does.
  std::vector<std::string> heads;
  for (LooseFile& file : files) {
    switch (file.kind) {
      case Loose::Id:
        loose.push_back({std::move(file.ref), std::move(file.id)});
        break;
      case Loose::Symbolic:
        if (!is_remote_head(file.ref)) return std::nullopt;
        heads.push_back(std::move(file.ref));
        break;
      case Loose::Other:
        return std::nullopt;
    }
  }
  std::sort(loose.begin(), loose.end(), by_ref);
  std::sort(heads.begin(), heads.end());
  // Both by name: loose over packed.
  std::vector<RefTip> out;
  out.reserve(loose.size() + packed->size());
  auto l = loose.begin();
  for (RefTip& p : *packed) {
    while (l != loose.end() && l->ref < p.ref) out.push_back(std::move(*l++));
    if (l != loose.end() && l->ref == p.ref) continue;
    if (std::binary_search(heads.begin(), heads.end(), p.ref)) continue;
    out.push_back(std::move(p));
  }
  while (l != loose.end()) out.push_back(std::move(*l++));
  return out;
}

}  // namespace tolvane_lib::branches
