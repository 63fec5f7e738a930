#include "git/git_show.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <unordered_map>

#include "base/ascii.h"
#include "base/frame.h"
#include "base/posix_path.h"
#include "base/text.h"
#include "config/languages.h"
#include "git/git_runner.h"
#include "git/ref_names.h"

namespace tolvane_lib::git_show {

namespace {

using text::contains_any;

bool says_not_a_repository(std::string_view text) {
  return contains_any(text, {"not a git repository", "Not a git repository"});
}

std::string_view without_trailing_slashes(std::string_view dir) {
  while (dir.ends_with('/')) dir.remove_suffix(1);
  return dir;
}

}  // namespace

AppError map_rev_parse_error(std::string_view stderr_text) {
  if (says_not_a_repository(ascii::trim(stderr_text))) {
    return AppError::unexpected("not a git repository");
  }
  return ref_names::ref_not_found();
}

AppError map_ls_tree_error(std::string_view ref, std::string_view stderr_text, int exit_code) {
  std::string_view text = ascii::trim(stderr_text);
  if (contains_any(text, {"not a valid object name", "unknown revision", "bad revision",
                          "Not a valid object"})) {
    return ref_names::ref_not_found();
  }
  return AppError::process("git ls-tree " + std::string(ref), exit_code, git_runner::failure_reason(text));
}

AppError map_git_show_error(std::string_view object, std::string_view stderr_text,
                            int exit_code) {
  std::string_view text = ascii::trim(stderr_text);
  if (says_not_a_repository(text)) return AppError::unexpected("not a git repository");
  // cat-file names an unknown ref "invalid object name".
  if (contains_any(text, {"unknown revision", "bad revision", "invalid object name"})) {
    return ref_names::ref_not_found();
  }
  return AppError::process("git show " + std::string(object), exit_code, git_runner::failure_reason(text));
}

void to_json(nlohmann::ordered_json& j, const ListedLocaleFile& file) {
  j = nlohmann::ordered_json::object();
  j["language"] = file.language;
  j["namespace"] = file.namespace_name;
  j["path"] = file.path;
}

std::optional<ListedLocaleFile> locale_file_under_prefix(std::string_view path, std::string_view prefix,
                                                         const std::vector<std::string>& configured) {
  if (!path.starts_with(prefix)) return std::nullopt;
  auto parts = languages::split_locale_file_path(path.substr(prefix.size()), configured);
  if (!parts) return std::nullopt;
  return ListedLocaleFile{std::string(parts->language), std::string(parts->namespace_name), std::string(path)};
}

bool is_locale_file_under_prefix(std::string_view path, std::string_view prefix,
                                 const std::vector<std::string>& configured) {
  return locale_file_under_prefix(path, prefix, configured).has_value();
}

Result<std::string> validate_locale_relative_path(std::string_view file_path,
                                                  std::string_view locales_dir) {
  auto fail = [&](std::string message) {
    return unexpected(AppError::io(std::string(file_path), std::move(message)));
  };
  if (file_path.empty()) return fail("file_path must not be empty");
  if (file_path.front() == '/') return fail("file_path must be a relative path inside the repo");
  std::vector<std::string_view> stack;
  for (std::string_view component : posix_path::components(file_path)) {
    if (component == ".") continue;
    if (component == "..") {
      if (stack.empty()) return fail("file_path escapes the repository root");
      stack.pop_back();
      continue;
    }
    stack.push_back(component);
  }
  std::string normalized;
  for (size_t i = 0; i < stack.size(); ++i) {
    if (i) normalized += '/';
    normalized += stack[i];
  }
  std::string_view folder = without_trailing_slashes(locales_dir);
  if (normalized.size() <= folder.size() || !normalized.starts_with(folder) ||
      normalized[folder.size()] != '/') {
    return fail("file_path must live under locales_dir `" + std::string(folder) + "`");
  }
  return normalized;
}

Result<std::string> rev_parse_with(const process::Process& process, const std::string& repo,
                                   const std::string& ref) {
  if (!ref_names::is_revision_operand(ref)) return unexpected(ref_names::ref_not_found());
  // --verify with ^{commit} answers one commit or fails: a bare rev-parse would answer
  // "--all" or "a..b" with several lines.
  auto out = git_runner::run_git(
      process, repo, {"rev-parse", "--verify", "--quiet", "--end-of-options", ref + "^{commit}"});
  if (!out) return unexpected(std::move(out).error());
  if (out->code != 0) return unexpected(map_rev_parse_error(out->stderr_text));
  return std::string(ascii::trim(out->stdout_text));
}

Result<std::vector<ListedLocaleFile>> list_locale_files_at_ref_with(const process::Process& process,
                                                               const std::string& repo,
                                                               const std::string& ref,
                                                               const std::string& locales_dir,
                                                               const std::vector<std::string>& configured) {
  if (locales_dir.starts_with('/')) {
    return unexpected(
        AppError::io(locales_dir, "locales_dir must be a relative path inside the repo"));
  }
  if (!ref_names::is_revision_operand(ref)) return unexpected(ref_names::ref_not_found());
  // -z: line mode quotes paths with bytes outside ASCII, which would then never match.
  auto out = git_runner::run_git(
      process, repo,
      {"ls-tree", "-r", "--name-only", "-z", "--end-of-options", ref, "--", locales_dir});
  if (!out) return unexpected(std::move(out).error());
  if (out->code != 0) return unexpected(map_ls_tree_error(ref, out->stderr_text, out->code));
  const std::string prefix = std::string(without_trailing_slashes(locales_dir)) + "/";
  std::vector<ListedLocaleFile> files;
  std::string_view rest = out->stdout_text;
  while (!rest.empty()) {
    size_t nul = rest.find('\0');
    std::string_view path = rest.substr(0, nul);
    rest.remove_prefix(nul == std::string_view::npos ? rest.size() : nul + 1);
    if (auto file = locale_file_under_prefix(path, prefix, configured)) files.push_back(std::move(*file));
  }
  return files;
}

namespace {

/// The filter driver the attributes give `path`, if any.
Result<std::optional<std::string>> filter_of(const process::Process& process, const std::string& repo,
                                             const std::string& path) {
  auto out = git_runner::run_git(process, repo, {"check-attr", "-z", "filter", "--", path});
  if (!out) return unexpected(std::move(out).error());
  if (out->code != 0) return unexpected(git_runner::process_failure("git check-attr filter", *out));
  // "<path>\0filter\0<value>\0"; "unspecified", "unset" and "set" name no driver.
  std::string_view rest = out->stdout_text;
  for (int field = 0; field < 2 && !rest.empty(); ++field) {
    const size_t nul = rest.find('\0');
    rest.remove_prefix(nul == std::string_view::npos ? rest.size() : nul + 1);
  }
  const std::string_view value = rest.substr(0, rest.find('\0'));
  if (value.empty() || value == "unspecified" || value == "unset" || value == "set") return std::optional<std::string>();
  return std::optional<std::string>(std::string(value));
}

}  // namespace

Result<std::optional<std::string>> read_locale_at_ref_with(const process::Process& process,
                                                           const std::string& repo,
                                                           const std::string& locales_dir,
                                                           const std::string& file_path,
                                                           const std::string& ref) {
  auto path = validate_locale_relative_path(file_path, locales_dir);
  if (!path) return unexpected(std::move(path).error());
  const std::string object = ref + ":" + *path;
  if (!ref_names::is_revision_operand(ref)) return unexpected(ref_names::ref_not_found());
  // The working tree holds files as checkout's filters (Git LFS's among them) wrote them, so
  // the other side is read through them too; the stored text may be just a pointer. cat-file
  // takes no output options; show would take "--output=…".
  auto out = git_runner::run_git(process, repo, {"cat-file", "--filters", "--end-of-options", object});
  if (!out) return unexpected(std::move(out).error());
  if (out->code != 0 && contains_any(out->stderr_text, {"exists on disk, but not in", "does not exist"})) {
    return std::optional<std::string>();
  }
  // A driver without a smudge (or process) command, or one no configuration defines, passes the
  // blob through, as checkout does: the working tree holds the same bytes.
  if (out->code != 0) {
    auto filter = filter_of(process, repo, *path);
    if (!filter) return unexpected(std::move(filter).error());
    if (*filter) {
      return unexpected(AppError::unexpected("`" + *path + "` is stored through git's `" + **filter +
                                             "` filter, which failed: " + git_runner::failure_reason(out->stderr_text)));
    }
    return unexpected(map_git_show_error(object, out->stderr_text, out->code));
  }
  return std::optional<std::string>(std::move(out->stdout_text));
}

namespace {

/// The blob id of each path in the tree of `ref` below `locales_dir`.
Result<std::unordered_map<std::string, std::string>> blobs_at_ref(const process::Process& process,
                                                                  const std::string& repo, const std::string& ref,
                                                                  const std::string& locales_dir) {
  auto out = git_runner::run_git(process, repo,
                                 {"ls-tree", "-r", "-z", "--end-of-options", ref, "--", locales_dir});
  if (!out) return unexpected(std::move(out).error());
  if (out->code != 0) return unexpected(map_ls_tree_error(ref, out->stderr_text, out->code));
  // "<mode> <type> <id>\t<path>\0" per entry.
  std::unordered_map<std::string, std::string> blobs;
  std::string_view rest = out->stdout_text;
  while (!rest.empty()) {
    const size_t nul = rest.find('\0');
    std::string_view entry = rest.substr(0, nul);
    rest.remove_prefix(nul == std::string_view::npos ? rest.size() : nul + 1);
    const size_t tab = entry.find('\t');
    if (tab == std::string_view::npos) continue;
    std::string_view head = entry.substr(0, tab);
    const size_t first = head.find(' ');
    const size_t second = head.find(' ', first == std::string_view::npos ? head.size() : first + 1);
    if (second == std::string_view::npos || head.substr(first + 1, second - first - 1) != "blob") continue;
    blobs.emplace(std::string(entry.substr(tab + 1)), std::string(head.substr(second + 1)));
  }
  return blobs;
}

/// A text no file holds by chance: 128 random bits in hex.
std::string frame_nonce() {
  std::random_device random;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string nonce;
  for (int i = 0; i < 4; ++i) {
    const uint32_t bits = random();
    for (int shift = 28; shift >= 0; shift -= 4) nonce += kHex[(bits >> shift) & 0xF];
  }
  return nonce;
}

/// The contents `cat-file --batch=<nonce> …` gave for `ids` in order, as far as they frame: the
/// header git writes before each object starts with the nonce, so an object ends where the next
/// header begins, whatever the object's size. (With --filters, git 2.39 gives the stored size
/// in the header but writes the converted bytes, so the size cannot frame them.) The last of
/// `ids` is only there to close the one before it. Stops at the first object that does not
/// frame: one git left out (missing), or the end of a run that failed.
std::vector<std::string> frame_batch(std::string_view out, const std::string& nonce, const std::vector<std::string>& ids) {
  std::vector<std::string> contents;
  const std::string next_header = "\n" + nonce + " ";
  size_t at = 0;
  for (size_t k = 0; k < ids.size(); ++k) {
    // "<nonce> <id> blob\n"
    const std::string header = nonce + " " + ids[k] + " blob\n";
    if (out.compare(at, header.size(), header) != 0) break;
    if (k + 1 == ids.size()) break;
    const size_t start = at + header.size();
    const size_t end = out.find(next_header, start);
    if (end == std::string_view::npos) break;
    contents.emplace_back(out.substr(start, end - start));
    at = end + 1;
  }
  return contents;
}

/// Paths the batch's input line carries as they are: git reads "<id> <path>" up to a line feed,
/// drops a carriage return before it and the blanks before the path.
bool fits_batch_line(std::string_view path) {
  return path.find('\n') == std::string_view::npos && !path.ends_with('\r') && !path.starts_with(' ') &&
         !path.starts_with('\t');
}

}  // namespace

Result<std::vector<std::optional<std::string>>> read_locales_at_ref_with(
    const process::Process& process, const std::string& repo, const std::string& locales_dir,
    const std::vector<std::string>& file_paths, const std::string& ref) {
  std::vector<std::string> paths;
  paths.reserve(file_paths.size());
  for (const auto& file_path : file_paths) {
    auto path = validate_locale_relative_path(file_path, locales_dir);
    if (!path) return unexpected(std::move(path).error());
    paths.push_back(std::move(*path));
  }
  if (!ref_names::is_revision_operand(ref)) return unexpected(ref_names::ref_not_found());
  std::vector<std::optional<std::string>> texts(paths.size());
  if (paths.empty()) return texts;

  auto blobs = blobs_at_ref(process, repo, ref, std::string(without_trailing_slashes(locales_dir)));
  if (!blobs) return unexpected(std::move(blobs).error());
  std::vector<size_t> batched;
  std::vector<size_t> alone;
  std::vector<std::string> ids;
  std::string input;
  for (size_t i = 0; i < paths.size(); ++i) {
    const auto blob = blobs->find(paths[i]);
    if (blob == blobs->end()) continue;
    if (!fits_batch_line(paths[i])) {
      alone.push_back(i);
      continue;
    }
    batched.push_back(i);
    ids.push_back(blob->second);
    // "<blob> <path>": the path, after the first space, names the file whose conversions apply
    // (eol, ident, working-tree-encoding, filter drivers), as checkout applies them.
    input += blob->second + " " + paths[i] + "\n";
  }
  if (!batched.empty()) {
    // The first object once more closes the last one.
    ids.push_back(ids.front());
    input += ids.front() + " " + paths[batched.front()] + "\n";
    const std::string nonce = frame_nonce();
    auto out = git_runner::run_git(process, repo, {"cat-file", "--batch=" + nonce + " %(objectname) %(objecttype)", "--filters", "--buffer"}, input);
    if (!out) return unexpected(std::move(out).error());
    std::vector<std::string> contents = frame_batch(out->stdout_text, nonce, ids);
    for (size_t k = 0; k < contents.size(); ++k) texts[batched[k]] = std::move(contents[k]);
    if (contents.size() < batched.size()) {
      // The batch stopped at a file or, when git ended before the next header, at the one after
      // it. Read alone, the one that fails says why (a filter that failed, an object git lacks);
      // when both read, the batch's own failure is the answer.
      for (size_t k = contents.size(); k < std::min(contents.size() + 2, batched.size()); ++k) {
        auto text = read_locale_at_ref_with(process, repo, locales_dir, paths[batched[k]], ref);
        if (!text) return unexpected(std::move(text).error());
      }
      return unexpected(git_runner::process_failure("git cat-file --batch", *out));
    }
  }
  for (size_t i : alone) {
    auto text = read_locale_at_ref_with(process, repo, locales_dir, paths[i], ref);
    if (!text) return unexpected(std::move(text).error());
    texts[i] = std::move(*text);
  }
  return texts;
}

Result<std::string> git_rev_parse(const std::string& repo_path, const std::string& ref_name) {
  return rev_parse_with(process::SystemProcess{}, repo_path, ref_name);
}

Result<std::vector<ListedLocaleFile>> list_locale_files_at_ref(const std::string& repo_path,
                                                          const std::string& ref_name,
                                                          const std::string& locales_dir,
                                                          const std::optional<std::vector<std::string>>& configured) {
  return list_locale_files_at_ref_with(process::SystemProcess{}, repo_path, ref_name, locales_dir,
                                       configured.value_or(std::vector<std::string>{}));
}

Result<std::optional<std::string>> read_locale_at_ref(const std::string& repo_path,
                                                      const std::string& locales_dir,
                                                      const std::string& file_path,
                                                      const std::string& ref_name) {
  return read_locale_at_ref_with(process::SystemProcess{}, repo_path, locales_dir, file_path,
                                 ref_name);
}

void to_json(nlohmann::ordered_json& j, const LocaleTextsAtRef& texts) {
  j = nlohmann::ordered_json::array();
  for (const auto& text : texts) j.push_back(text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr));
}

std::string to_frame(const LocaleTextsAtRef& texts) {
  FrameBuilder frame;
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (const auto& text : texts) {
    nlohmann::ordered_json item = nlohmann::ordered_json::object();
    item["contents"] = text ? frame.add_text(*text) : nlohmann::ordered_json(nullptr);
    items.push_back(std::move(item));
  }
  return frame.build({"contents"}, std::move(items));
}

Result<LocaleTextsAtRef> read_locales_at_ref(const std::string& repo_path, const std::string& locales_dir,
                                             const std::vector<std::string>& file_paths, const std::string& ref_name) {
  auto texts = read_locales_at_ref_with(process::SystemProcess{}, repo_path, locales_dir, file_paths, ref_name);
  if (!texts) return unexpected(std::move(texts).error());
  return LocaleTextsAtRef(std::move(*texts));
}

}  // namespace tolvane_lib::git_show
