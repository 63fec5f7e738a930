/*
 * Prepares a temporary folder with a copy of the fixture `gh`, a tree of answer files and two
 * empty logs, and publishes the last three through environment variables. The answer methods write
 * into that tree, where nested folders named after the arguments hold the output, exit code and
 * optional delay. The reading methods parse the logs afresh on every call, so they reflect what
 * has been written so far.
 */
#include "support/fake_gh.h"

#include <algorithm>
#include <stdexcept>

namespace tolvane_tests {

namespace fs = std::filesystem;

fs::path gh_fixtures_dir() { return fs::path(TOLVANE_SOURCE_DIR) / "tests" / "fixtures" / "gh"; }

// The other paths are built from dir_, so it must be declared before them in the class: members
// are initialised in declaration order.
FakeGh::FakeGh(const std::string& scenario)
    : bin_dir_(dir_.path() / "bin"), answers_(dir_.path() / "answers"), log_(dir_.path() / "calls.log"),
      events_(dir_.path() / "graphql-events.log") {
  fs::create_directories(bin_dir_);
  fs::create_directories(answers_);
  // Copied, with the execute bit set here, so a checkout that lost the bit still works.
  fs::copy_file(gh_fixtures_dir() / "gh", bin_dir_ / "gh");
  fs::permissions(bin_dir_ / "gh", fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
  if (!scenario.empty()) {
    fs::path source = gh_fixtures_dir() / "scenarios" / scenario;
    // A mistyped scenario stops the test here instead of leaving it with an empty answer tree.
    if (!fs::is_directory(source)) throw std::runtime_error("no gh scenario " + source.string());
    fs::copy(source, answers_, fs::copy_options::recursive);
  }
  // Created empty so that the logs can be read before the first call has been made.
  write_text(log_, "");
  write_text(events_, "");
  env_.set("TOLVANE_FAKE_GH_ANSWERS", answers_.string());
  env_.set("TOLVANE_FAKE_GH_LOG", log_.string());
  env_.set("TOLVANE_FAKE_GH_EVENTS", events_.string());
}

void FakeGh::write_answer(const fs::path& dir, const std::string& stdout_text, const std::string& stderr_text,
                          int code, double delay_seconds) {
  fs::create_directories(dir);
  write_text(dir / "stdout", stdout_text);
  write_text(dir / "stderr", stderr_text);
  write_text(dir / "code", std::to_string(code) + "\n");
  if (delay_seconds > 0) {
    write_text(dir / "delay", std::to_string(delay_seconds) + "\n");
  } else {
    // Writing to the same folder again replaces the earlier answer, so a delay left from before
    // has to go. Removing a file that does not exist is no error.
    fs::remove(dir / "delay");
  }
}

void FakeGh::answer_pr_listing(const std::string& stdout_text, const std::string& stderr_text, int code,
                               double delay_seconds) {
  write_answer(answers_ / "graphql" / "list", stdout_text, stderr_text, code, delay_seconds);
}

void FakeGh::answer_pr_pages(uint32_t number, const std::string& stdout_text, const std::string& stderr_text,
                             int code, double delay_seconds) {
  // Each number has its own folder: 42 goes to graphql/pages/42.
  write_answer(answers_ / "graphql" / "pages" / std::to_string(number), stdout_text, stderr_text, code,
               delay_seconds);
}

std::vector<std::string> FakeGh::graphql_events() const {
  std::vector<std::string> lines;
  std::string text = read_text(events_);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a line feed still counts. "a\nb" gives "a" and "b", and a trailing line
    // feed adds no empty entry.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

int FakeGh::most_pages_in_flight() const {
  int now = 0, most = 0;
  for (const std::string& line : graphql_events()) {
    // Replays the log in order with a running count. Start, start, end, start counts 1, 2, 1, 2,
    // so the most is 2.
    if (line.starts_with("start pages ")) most = std::max(most, ++now);
    if (line.starts_with("end pages ")) --now;
  }
  return most;
}

void FakeGh::answer(const std::vector<std::string>& args, const std::string& stdout_text,
                    const std::string& stderr_text, int code, double delay_seconds) {
  fs::path dir = answers_;
  // Each argument becomes one level or more: "repo", "clone", "o/n" ends in repo/clone/o/n. An
  // argument starting with "/" would replace the path built so far, as /= does with absolute
  // paths.
  for (const std::string& a : args) dir /= a;
  write_answer(dir, stdout_text, stderr_text, code, delay_seconds);
}

void FakeGh::answer_clone(const std::string& owner_name, const fs::path& origin) {
  // Goes first because it creates the folder that the next line writes into.
  answer({"repo", "clone", owner_name}, "");
  write_text(answers_ / "repo" / "clone" / owner_name / "clone-from", origin.string());
}

void FakeGh::answer_slow_clone(const std::string& owner_name, const fs::path& origin,
                               const std::vector<std::string>& progress, double pause_seconds) {
  // Builds on the plain clone answer and adds two files: the progress lines, each ended by a line
  // feed, and the pause in seconds.
  answer_clone(owner_name, origin);
  std::string lines;
  for (const std::string& line : progress) lines += line + "\n";
  const fs::path dir = answers_ / "repo" / "clone" / owner_name;
  write_text(dir / "progress", lines);
  write_text(dir / "pause", std::to_string(pause_seconds));
}

int FakeGh::slow_clone_pid(const std::string& owner_name) const {
  const fs::path file = answers_ / "repo" / "clone" / owner_name / "pid";
  if (!fs::exists(file)) return 0;
  const std::string text = read_text(file);
  // The final line feed marks the number as fully written. "41" read halfway through "4127\n"
  // gives 0, the same as no file, so a caller can keep polling.
  return text.empty() || text.back() != '\n' ? 0 : std::stoi(text);
}

void FakeGh::refuse_clone(const std::string& owner_name, const std::string& stderr_text,
                          bool make_folder) {
  answer({"repo", "clone", owner_name}, "", stderr_text, 1);
  // An empty marker file; its presence alone carries the choice.
  if (make_folder) write_text(answers_ / "repo" / "clone" / owner_name / "make-folder", "");
}

std::vector<std::vector<std::string>> FakeGh::calls() const {
  std::vector<std::vector<std::string>> calls;
  std::string text = read_text(log_);
  size_t start = 0;
  while (start < text.size()) {
    // Calls end with \x1e and arguments are separated by \x1f, so arguments may contain spaces and
    // line feeds.
    size_t end = text.find('\x1e', start);
    if (end == std::string::npos) end = text.size();
    std::string_view call(text.data() + start, end - start);
    std::vector<std::string> args;
    // An empty record is a call without arguments, not a call with one empty argument.
    if (!call.empty()) {
      size_t from = 0;
      while (true) {
        size_t sep = call.find('\x1f', from);
        // The last argument has no separator after it, so npos takes the rest. "a\x1f" gives "a"
        // and an empty string, which keeps empty arguments visible.
        args.emplace_back(call.substr(from, sep == std::string_view::npos ? sep : sep - from));
        if (sep == std::string_view::npos) break;
        from = sep + 1;
      }
    }
    calls.push_back(std::move(args));
    start = end + 1;
  }
  return calls;
}

}  // namespace tolvane_tests
