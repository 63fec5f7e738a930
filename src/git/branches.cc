#include "git/branches.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <future>
#include <unordered_map>
#include <unordered_set>

#include "base/frame.h"
#include "base/utf8.h"
#include "git/git_runner.h"
#include "git/origin_record.h"
#include "git/remote_refs.h"

namespace tolvane_lib::branches {

namespace {

constexpr std::string_view kHeads = "refs/heads/";
constexpr std::string_view kRemotes = "refs/remotes/";

/// An upstream's short name: "origin/main" for refs/remotes/origin/main, "main" for a local
/// upstream; any other ref as git names it.
std::string_view short_upstream(std::string_view full) {
  if (full.starts_with(kRemotes)) return full.substr(kRemotes.size());
  if (full.starts_with(kHeads)) return full.substr(kHeads.size());
  return full;
}

/// The `N` "|"-separated fields of `line`; none when it has another count. Called once per ref,
/// ten thousand times on a big clone: no allocation.
template <size_t N>
std::optional<std::array<std::string_view, N>> split_fields(std::string_view line) {
  std::array<std::string_view, N> fields;
  size_t start = 0;
  for (size_t i = 0; i + 1 < N; ++i) {
    size_t bar = line.find('|', start);
    if (bar == std::string_view::npos) return std::nullopt;
    fields[i] = line.substr(start, bar - start);
    start = bar + 1;
  }
  fields[N - 1] = line.substr(start);
  if (fields[N - 1].find('|') != std::string_view::npos) return std::nullopt;
  return fields;
}

/// Calls `each` with every line of `text` (a trailing "\r" dropped; no empty line after a final
/// break), without a list of them.
template <class Each>
void for_each_line(std::string_view text, Each each) {
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    each(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
}

/// Whole decimal seconds; none for anything else, an empty text included.
std::optional<long long> seconds_of(std::string_view text) {
  long long seconds = 0;
  auto parsed = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (text.empty() || parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) return std::nullopt;
  return seconds;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const Branch& branch) {
  j = nlohmann::ordered_json::object();
  j["name"] = branch.name;
  j["kind"] = branch.kind == BranchKind::Local ? "local" : "remote";
  j["isCurrent"] = branch.is_current;
  j["lastCommitDate"] = branch.last_commit_date;
  j["upstream"] =
      branch.upstream ? nlohmann::ordered_json(*branch.upstream) : nlohmann::ordered_json(nullptr);
}

namespace {

/// `text` as a JSON string, escaped as the general encoder escapes it.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

bool all_utf8(const std::vector<Branch>& branches) {
  return std::all_of(branches.begin(), branches.end(), [](const Branch& b) {
    return utf8::is_valid(b.name) && utf8::is_valid(b.last_commit_date) && (!b.upstream || utf8::is_valid(*b.upstream));
  });
}

}  // namespace

std::string to_frame(const std::vector<Branch>& branches) {
  // Throws as the JSON reply's encoding does, with its message.
  if (!all_utf8(branches)) {
    return frame_of_index(
        nlohmann::ordered_json{{"texts", nlohmann::ordered_json::array()}, {"items", branches}}.dump());
  }
  std::string index;
  index.reserve(branches.size() * 128 + 32);
  index += R"({"texts":[],"items":[)";
  bool first = true;
  for (const Branch& b : branches) {
    if (!first) index += ',';
    first = false;
    index += R"({"name":)";
    append_json_string(index, b.name);
    index += b.kind == BranchKind::Local ? R"(,"kind":"local")" : R"(,"kind":"remote")";
    index += b.is_current ? R"(,"isCurrent":true)" : R"(,"isCurrent":false)";
    index += R"(,"lastCommitDate":)";
    append_json_string(index, b.last_commit_date);
    index += R"(,"upstream":)";
    if (b.upstream) append_json_string(index, *b.upstream);
    else index += "null";
    index += '}';
  }
  index += "]}";
  return frame_of_index(index);
}

namespace {

/// A listed ref as a branch: `mark` is "*" on the branch checked out, `full` the full ref name.
std::optional<Branch> branch_of(std::string_view mark, std::string_view full, std::string_view upstream,
                                std::string_view tip) {
  BranchKind kind;
  std::string_view name;
  if (full.starts_with(kHeads)) {
    kind = BranchKind::Local;
    name = full.substr(kHeads.size());
  } else if (full.starts_with(kRemotes)) {
    kind = BranchKind::Remote;
    name = full.substr(kRemotes.size());
  } else {
    return std::nullopt;
  }
  if (name.empty() || (name.size() > 4 && name.ends_with("/HEAD"))) return std::nullopt;
  Branch branch;
  branch.name = std::string(name);
  branch.kind = kind;
  branch.is_current = mark == "*";
  if (!upstream.empty()) branch.upstream = std::string(short_upstream(upstream));
  branch.tip = std::string(tip);
  return branch;
}

}  // namespace

std::optional<Branch> parse_branch_line(std::string_view line) {
  auto split = split_fields<4>(line);
  if (!split) return std::nullopt;
  const auto& fields = *split;
  return branch_of(fields[0], fields[1], fields[2], fields[3]);
}

std::string distinct_tips(const std::vector<Branch>& branches) {
  std::unordered_set<std::string_view> seen;
  std::string out;
  for (const Branch& branch : branches) {
    if (branch.tip.empty() || !seen.insert(branch.tip).second) continue;
    out += branch.tip;
    out += '\n';
  }
  return out;
}

namespace {

std::vector<Branch> parse_listing(std::string_view listing) {
  std::vector<Branch> branches;
  branches.reserve(static_cast<size_t>(std::count(listing.begin(), listing.end(), '\n')) + 1);
  for_each_line(listing, [&](std::string_view line) {
    if (auto branch = parse_branch_line(line)) branches.push_back(std::move(*branch));
  });
  return branches;
}

/// The dates of a date read (lines in kTipDateFormat), by tip.
std::unordered_map<std::string_view, TipDate> read_dates(std::string_view dates) {
  std::unordered_map<std::string_view, TipDate> by_tip;
  for_each_line(dates, [&](std::string_view line) {
    auto fields = split_fields<3>(line);
    if (!fields || (*fields)[0].empty()) return;
    by_tip.emplace((*fields)[0], TipDate{std::string((*fields)[1]), seconds_of((*fields)[2])});
  });
  return by_tip;
}

/// The current branch first, then by the instant of the date, newest first.
std::vector<Branch> sorted(std::vector<Branch> branches) {
  // By the instant: the ISO texts carry each committer's offset, so as text a later commit
  // can sort earlier. Places are sorted, not the branches, which move once.
  std::vector<size_t> order(branches.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&branches](size_t x, size_t y) {
    const Branch& a = branches[x];
    const Branch& b = branches[y];
    if (a.is_current != b.is_current) return a.is_current;
    return a.commit_time > b.commit_time;
  });
  std::vector<Branch> out;
  out.reserve(branches.size());
  for (size_t i : order) out.push_back(std::move(branches[i]));
  return out;
}

std::vector<Branch> dated_and_sorted(std::vector<Branch> branches, std::string_view dates) {
  std::unordered_map<std::string_view, TipDate> by_tip = read_dates(dates);
  for (Branch& branch : branches) {
    auto date = by_tip.find(branch.tip);
    if (date == by_tip.end()) continue;
    branch.last_commit_date = date->second.text;
    branch.commit_time = date->second.seconds;
  }
  return sorted(std::move(branches));
}

}  // namespace

std::vector<Branch> parse_branches(std::string_view listing, std::string_view dates) {
  return dated_and_sorted(parse_listing(listing), dates);
}

namespace {

/// Tips per date read past which the read is split: git reads one commit after another, so
/// ten thousand tips take a tenth of a second in one run and a fraction of it in a few side by
/// side, while a run of its own costs a few milliseconds.
constexpr size_t kTipsPerDateRead = 2000;
constexpr size_t kMaxDateReads = 4;

/// git's date lines (kTipDateFormat) for `tips`, in `outputs`: one read, or up to
/// kMaxDateReads side by side over consecutive parts of a long list. The first failure, if any.
std::optional<AppError> date_tips(const process::Process& process, const std::string& repo,
                                  const std::vector<std::string_view>& tips, std::vector<std::string>& outputs) {
  const size_t reads = std::clamp<size_t>(tips.size() / kTipsPerDateRead, 1, kMaxDateReads);
  const size_t per = std::max<size_t>(1, (tips.size() + reads - 1) / reads);
  auto read = [&process, &repo](std::string input) -> Result<std::string> {
    // Read at its end: git need not flush each commit's lines on their own (ten thousand
    // writes for ten thousand tips).
    auto dates = git_runner::run_git(process, repo,
                                     {"rev-list", "--no-walk=unsorted", "--ignore-missing",
                                      "--format=" + std::string(kTipDateFormat), "--stdin"},
                                     input, nullptr, {{"GIT_FLUSH", "0"}});
    if (!dates) return unexpected(std::move(dates).error());
    if (dates->code != 0) return unexpected(git_runner::process_failure("git rev-list", *dates));
    return std::move(dates->stdout_text);
  };
  std::vector<std::string> inputs;
  for (size_t from = 0; from < tips.size(); from += per) {
    std::string input;
    for (size_t i = from; i < std::min(tips.size(), from + per); ++i) {
      input += tips[i];
      input += '\n';
    }
    inputs.push_back(std::move(input));
  }
  if (inputs.empty()) inputs.emplace_back();
  std::vector<std::future<Result<std::string>>> others;
  for (size_t i = 1; i < inputs.size(); ++i) others.push_back(std::async(std::launch::async, read, std::move(inputs[i])));
  std::vector<Result<std::string>> results;
  results.push_back(read(std::move(inputs[0])));
  for (auto& other : others) results.push_back(other.get());
  for (auto& result : results) {
    if (!result) return std::move(result).error();
    outputs.push_back(std::move(*result));
  }
  return std::nullopt;
}

}  // namespace

Result<std::vector<Branch>> list_branches_with(const process::Process& process,
                                               const std::string& repo, TipDateCache& cache) {
  const std::string format = "--format=" + std::string(kBranchFormat);
  auto list_refs = [&](std::vector<std::string> patterns) -> Result<std::string> {
    std::vector<std::string> args{"for-each-ref", format};
    args.insert(args.end(), patterns.begin(), patterns.end());
    auto listing = git_runner::run_git(process, repo, args);
    if (!listing) return unexpected(std::move(listing).error());
    if (git_runner::says_not_a_repository(*listing)) return unexpected(AppError::not_a_git_repo(repo));
    if (listing->code != 0) return unexpected(git_runner::process_failure("git for-each-ref", *listing));
    return std::move(listing->stdout_text);
  };
  std::vector<Branch> branches;
  if (auto git_folder = plain_git_folder(repo)) {
    // git lists the local branches (their upstreams come from its configuration) while the
    // remote-tracking refs are read here: git reads each loose ref with six system calls one
    // after another, a third of a second for the ten thousand a fetch can leave.
    auto remote_refs = std::async(std::launch::async, [folder = *git_folder] { return read_remote_refs(folder); });
    auto heads = list_refs({"refs/heads"});
    auto remotes = remote_refs.get();
    if (!heads) return unexpected(std::move(heads).error());
    std::string listing = std::move(*heads);
    if (remotes) {
      branches = parse_listing(listing);
      branches.reserve(branches.size() + remotes->size());
      for (const RefTip& ref : *remotes) {
        // As the line for-each-ref prints would be taken: a "|" in the name splits it.
        if (ref.ref.find('|') != std::string::npos) continue;
        if (auto branch = branch_of(" ", ref.ref, "", ref.tip)) branches.push_back(std::move(*branch));
      }
    } else {
      auto listed = list_refs({"refs/remotes"});
      if (!listed) return unexpected(std::move(listed).error());
      listing += *listed;
      branches = parse_listing(listing);
    }
  } else {
    auto listed = list_refs({"refs/heads", "refs/remotes"});
    if (!listed) return unexpected(std::move(listed).error());
    branches = parse_listing(*listed);
  }
  if (branches.empty()) return branches;
  // Tips already dated need no read; a tip without a date is asked again next time.
  std::vector<Branch*> undated;
  for (Branch& branch : branches) {
    if (auto date = branch.tip.empty() ? std::nullopt : cache.find(branch.tip)) {
      branch.last_commit_date = std::move(date->text);
      branch.commit_time = date->seconds;
    } else {
      undated.push_back(&branch);
    }
  }
  if (!undated.empty()) {
    // One read per distinct tip: branches made from one commit share it.
    std::unordered_set<std::string_view> seen;
    std::vector<std::string_view> tips;
    for (const Branch* branch : undated) {
      if (branch->tip.empty() || !seen.insert(branch->tip).second) continue;
      tips.push_back(branch->tip);
    }
    std::vector<std::string> outputs;
    if (auto failed = date_tips(process, repo, tips, outputs)) return unexpected(std::move(*failed));
    std::unordered_map<std::string_view, TipDate> by_tip;
    for (const std::string& output : outputs) by_tip.merge(read_dates(output));
    for (Branch* branch : undated) {
      auto date = by_tip.find(branch->tip);
      if (date == by_tip.end()) continue;
      branch->last_commit_date = date->second.text;
      branch->commit_time = date->second.seconds;
    }
    std::vector<std::pair<std::string, TipDate>> learnt;
    learnt.reserve(by_tip.size());
    for (auto& [tip, date] : by_tip) learnt.emplace_back(std::string(tip), std::move(date));
    // Kept while the list is sorted: ten thousand dates take a while to file.
    auto kept = std::async(std::launch::async, [&cache, learnt = std::move(learnt)] { cache.add_all(learnt); });
    auto out = sorted(std::move(branches));
    kept.get();
    return out;
  }
  return sorted(std::move(branches));
}

Result<std::vector<Branch>> list_branches_with(const process::Process& process,
                                               const std::string& repo) {
  TipDateCache own;
  return list_branches_with(process, repo, own);
}

Result<Unit> fetch_remote_refs_with(const process::Process& process, const std::string& repo) {
  // Tips of origin's branches the prune or a force-push takes away stay known as origin's, so
  // that a later save never takes their commits for the user's own.
  auto before = origin_record::tracking_refs(process, repo);
  auto fetched = git_runner::run_git_transfer(process, repo, {"fetch", "--all", "--prune"});
  if (!fetched) return unexpected(std::move(fetched).error());
  if (fetched->code != 0) {
    return unexpected(git_runner::process_failure("git fetch --all --prune", *fetched));
  }
  if (before && !before->empty()) (void)origin_record::note_fetch(process, repo, *before);
  // Only a clone sets origin/HEAD; without this a renamed default stays dangling. A remote
  // that names no default (or no origin) leaves the default to be found another way.
  (void)git_runner::run_git_transfer(process, repo, {"remote", "set-head", "origin", "--auto"});
  return Unit{};
}

Result<std::vector<Branch>> list_branches(const std::string& repo_path) {
  return list_branches_with(process::SystemProcess{}, repo_path, TipDateCache::shared());
}

Result<Unit> fetch_remote_refs(const std::string& repo_path) {
  return fetch_remote_refs_with(process::SystemProcess{}, repo_path);
}

}  // namespace tolvane_lib::branches
