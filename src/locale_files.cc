/*
 * Collects the `.json` files that lie in language-named folders directly below a locales folder
 * and turns them into records of text, relative path and modification time. The walk reaches the
 * disk through the LocaleFs it is given; RealLocaleFs does that work with POSIX calls. The first
 * folder or file that cannot be read ends the walk with an error naming its path, while an
 * unavailable modification time merely leaves an empty string. Languages are sorted, then the
 * names within a language, so the result does not depend on directory order.
 */
#include "locale_files.h"

#include "os_error.h"
#include "utf8.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "languages.h"

namespace tolvane_lib::locale_files {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kJsonSuffix = ".json";



/// Path segments: a leading "/" as its own segment, empty segments and "." dropped except a
/// "." that begins a relative path.
std::vector<std::string_view> components(std::string_view p) {
  // The segments are views into `p`, so its storage must outlive the result. "/a//b/./c" gives
  // "/", "a", "b", "c"; ".." is kept as it stands.
  std::vector<std::string_view> out;
  size_t i = 0;
  if (!p.empty() && p[0] == '/') {
    out.push_back(p.substr(0, 1));
    i = 1;
  }
  // `<=` admits one last pass at the end of the string, whose empty segment is dropped.
  while (i <= p.size()) {
    size_t end = p.find('/', i);
    if (end == std::string_view::npos) end = p.size();
    const auto seg = p.substr(i, end - i);
    if (!seg.empty() && (seg != "." || (out.empty() && i == 0))) out.push_back(seg);
    i = end + 1;
  }
  return out;
}

/// True when the canonical path `inner` is `outer` or lies below it.
bool lies_inside(const fs::path& inner, const fs::path& outer) {
  // Comparing whole path components keeps "/srv/repo-old" from counting as inside "/srv/repo",
  // which a plain string prefix test would accept.
  auto o = outer.begin();
  for (auto it = inner.begin(); o != outer.end(); ++o, ++it) {
    if (it == inner.end() || *it != *o) return false;
  }
  return true;
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Closes the descriptor on whichever return `read_file` takes.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// realpath allocates the result with malloc when given a null buffer, hence the `free` deleter. It
// fails if the path does not exist.
Expected<std::string, std::string> canonical_path(const fs::path& p) {
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(p.c_str(), nullptr), &::free);
  if (!resolved) return unexpected(os_error_text(errno));
  return std::string(resolved.get());
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const LocaleFile& file) {
  j = nlohmann::ordered_json::object();
  j["language"] = file.language;
  j["namespace"] = file.namespace_name;
  j["path"] = file.path;
  j["contents"] = file.contents;
  j["lastModified"] = file.last_modified;
}

Expected<std::vector<DirEntry>, std::string> RealLocaleFs::list_dir(const fs::path& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    // A missing folder counts as an empty one, so a repository without locales yields no records
    // and no error.
    if (errno == ENOENT) return std::vector<DirEntry>{};
    return unexpected(os_error_text(errno));
  }
  std::unique_ptr<DIR, DirCloser> guard(d);
  std::vector<DirEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on failure; errno tells them apart only if it was
    // cleared before the call.
    errno = 0;
    const dirent* e = ::readdir(d);
    if (e == nullptr) {
      if (errno != 0) return unexpected(os_error_text(errno));
      break;
    }
    const std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    if (!utf8::is_valid(name)) continue;
    bool is_dir = false;
    // Some file systems do not report the type, so those entries are looked up one by one. Links
    // are not followed in either branch: a link to a directory gets `is_dir` false, so the walk
    // does not enter it as a language folder.
    if (e->d_type != DT_UNKNOWN) {
      is_dir = e->d_type == DT_DIR;
    } else {
      struct stat st;
      if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      is_dir = S_ISDIR(st.st_mode);
    }
    entries.push_back({std::string(name), is_dir});
  }
  return entries;
}

Expected<std::string, std::string> RealLocaleFs::last_modified(const fs::path& path) {
  struct stat st;
  // stat follows links, so a linked file reports the time of its target.
  if (::stat(path.c_str(), &st) != 0) return unexpected(os_error_text(errno));
  return format_last_modified(static_cast<int64_t>(st.st_mtim.tv_sec),
                              static_cast<uint32_t>(st.st_mtim.tv_nsec));
}

Expected<std::string, std::string> RealLocaleFs::read_file(const fs::path& path,
                                                           const fs::path& repo) {
  // O_NONBLOCK so that a FIFO is refused below instead of waiting for a writer.
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW;
  // With O_NOFOLLOW, open fails with ELOOP when the last path component is a link, which is how
  // links are noticed here.
  int fd = ::open(path.c_str(), kFlags);
  if (fd < 0 && errno == ELOOP) {
    // A symbolic link: the repository is outside input, so its links may not reach beyond it.
    auto target = canonical_path(path);
    if (!target) return unexpected(target.error());
    auto root = canonical_path(repo);
    if (!root) return unexpected(root.error());
    if (!lies_inside(fs::path(*target), fs::path(*root))) {
      return unexpected(std::string("symbolic link points outside the repository"));
    }
    // The flags stay the same: if the resolved target has itself become a link by now, open fails
    // again and the error is returned below.
    fd = ::open(target->c_str(), kFlags);
  }
  if (fd < 0) return unexpected(os_error_text(errno));
  FdCloser closer{fd};
  struct stat st;
  // Asking the descriptor rather than the path describes the file that was really opened. Opening
  // a directory for reading succeeds, so it has to be refused here.
  if (::fstat(fd, &st) != 0) return unexpected(os_error_text(errno));
  if (S_ISDIR(st.st_mode)) return unexpected(os_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return unexpected(std::string("not a regular file"));

  // Read the size fstat gave, then go on until end of file in case the file grew meanwhile.
  std::string data(static_cast<size_t>(st.st_size), '\0');
  size_t filled = 0;
  char probe[4096];
  for (;;) {
    // If fstat said 10 bytes and the file has grown to 15, the first 10 go straight into `data`;
    // later reads go through `probe` and are appended, ending with `filled` at 15.
    const bool in_place = filled < data.size();
    char* dst = in_place ? data.data() + filled : probe;
    const size_t room = in_place ? data.size() - filled : sizeof probe;
    const ssize_t n = ::read(fd, dst, room);
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(os_error_text(errno));
    }
    if (n == 0) break;
    if (in_place) {
      filled += static_cast<size_t>(n);
    } else {
      data.append(probe, static_cast<size_t>(n));
      filled = data.size();
    }
  }
  // A file that shrank after fstat leaves unused zero bytes at the end, which are cut off here.
  data.resize(filled);
  return data;
}

Result<std::vector<LocaleFile>> read_locale_files_with(LocaleFs& fs, const std::string& repo_path,
                                                       const std::string& locales_dir,
                                                       const std::string& /*source_language*/) {
  // Joining an absolute path with `/` would discard `repo` altogether.
  if (fs::path(locales_dir).is_absolute()) {
    return unexpected(AppError::io(locales_dir, "locales_dir must be a relative path inside the repo"));
  }
  const fs::path repo(repo_path);
  const fs::path root = repo / locales_dir;
  auto top = fs.list_dir(root);
  if (!top) return unexpected(AppError::io(root.string(), std::move(top.error())));

  std::vector<std::string> languages;
  for (auto& entry : *top) {
    if (entry.is_dir && languages::is_language_code(entry.name)) {
      languages.push_back(std::move(entry.name));
    }
  }
  std::stable_sort(languages.begin(), languages.end());

  std::vector<LocaleFile> records;
  for (const auto& language : languages) {
    const fs::path folder = root / language;
    auto listing = fs.list_dir(folder);
    if (!listing) return unexpected(AppError::io(folder.string(), std::move(listing.error())));

    std::vector<std::string> names;
    for (auto& entry : *listing) {
      const std::string_view name = entry.name;
      // The strict `>` leaves out a file called just ".json", whose namespace would be empty.
      if (!entry.is_dir && name.size() > kJsonSuffix.size() && name.ends_with(kJsonSuffix)) {
        // `name` views the string being moved from, so it must not be used after this.
        names.push_back(std::move(entry.name));
      }
    }
    std::stable_sort(names.begin(), names.end());

    for (auto& name : names) {
      const fs::path full = folder / name;
      auto bytes = fs.read_file(full, repo);
      if (!bytes) return unexpected(AppError::io(full.string(), std::move(bytes.error())));
      // One file with invalid text fails the whole call; no partial list is returned.
      if (!utf8::is_valid(*bytes)) {
        return unexpected(AppError::io(full.string(), "stream did not contain valid UTF-8"));
      }
      auto modified = fs.last_modified(full);
      LocaleFile record;
      record.language = language;
      // "common.json" has 11 characters, and dropping the 5 of the suffix leaves "common".
      record.namespace_name = name.substr(0, name.size() - kJsonSuffix.size());
      record.path = repo_relative_posix(full, repo);
      record.contents = std::move(*bytes);
      record.last_modified = modified ? std::move(*modified) : std::string();
      records.push_back(std::move(record));
    }
  }
  return records;
}

Result<std::vector<LocaleFile>> read_locale_files(const std::string& repo_path,
                                                  const std::string& locales_dir,
                                                  const std::string& source_language) {
  RealLocaleFs fs;
  return read_locale_files_with(fs, repo_path, locales_dir, source_language);
}

std::string repo_relative_posix(const fs::path& path, const fs::path& repo_path) {
  // Comparing segments makes extra slashes harmless: "/r//repo/" still strips from
  // "/r/repo/locales/en/a.json", giving "locales/en/a.json". If the repository is not a prefix,
  // nothing is stripped.
  const auto whole = components(path.native());
  const auto prefix = components(repo_path.native());
  size_t start = 0;
  if (prefix.size() <= whole.size() && std::equal(prefix.begin(), prefix.end(), whole.begin())) {
    start = prefix.size();
  }
  std::string out;
  for (size_t i = start; i < whole.size(); ++i) {
    if (i > start) out += '/';
    out += utf8::decode_lossy(whole[i]);
  }
  return out;
}

std::string format_last_modified(int64_t seconds, uint32_t nanoseconds) {
  // Floor division so that times before the epoch land on the right day.
  int64_t days = seconds / 86400;
  int64_t secs_of_day = seconds % 86400;
  // Division truncates toward zero, so -1 second gives day 0 and -1; the adjustment makes it day
  // -1 and 86399, which is 1969-12-31T23:59:59.
  if (secs_of_day < 0) {
    secs_of_day += 86400;
    days -= 1;
  }
  // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
  const int64_t z = days + 719468;
  // An era is 400 years, or 146097 days. Subtracting 146096 first makes the division round down
  // for negative `z` as well.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Day 0 traced: `z` 719468, era 4, `doe` 135080, `yoe` 369, `doy` 306, `mp` 10, which comes out
  // as 1970-01-01.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  // `mp` counts months from March, so that a leap day falls at the end of the counted year.
  // January and February (10 and 11) therefore belong to the next calendar year.
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  // Values the format cannot hold give an empty string, the same as an unavailable time in a
  // record.
  if (year < 0 || year > 9999 || nanoseconds >= 1'000'000'000u) return "";

  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", static_cast<int>(year),
                static_cast<int>(month), static_cast<int>(day),
                static_cast<int>(secs_of_day / 3600), static_cast<int>(secs_of_day / 60 % 60),
                static_cast<int>(secs_of_day % 60));
  std::string out(buf);
  // 500000000 becomes ".500000000" and is trimmed to ".5". Being nonzero guarantees a digit that
  // stops the trimming before the dot.
  if (nanoseconds != 0) {
    std::snprintf(buf, sizeof buf, ".%09u", nanoseconds);
    std::string fraction(buf);
    while (fraction.back() == '0') fraction.pop_back();
    out += fraction;
  }
  out += 'Z';
  return out;
}

}  // namespace tolvane_lib::locale_files
