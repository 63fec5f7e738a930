/*
 * Checks how a repository's branches are listed, dated, ordered, encoded and refreshed. The first
 * tests feed text to the parsers and encoders directly. The next ones script git through
 * FakeProcess, which matches an answer to a whole command line and records the calls, so that
 * argument order, input, environment and number of runs can be compared. The last ones run real
 * git on repositories built by GitFixture. Expected lists are mostly written as one string from
 * names(), which shows order and current branch together, while local() and remote() build whole
 * Branch values where each field counts.
 */
#include "git/branches.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.h"
#include "git/git_runner.h"
#include "support/fake_process.h"
#include "support/git_fixture.h"
#include "support/temp_dir.h"

namespace tolvane_lib::branches {
namespace {

namespace fs = std::filesystem;
using tolvane_tests::FakeProcess;
using tolvane_tests::GitFixture;

// Builds an expected local branch. Branch compares field by field, so the tip and the seconds
// count too, although neither is sent; a case that leaves the tip out expects "a".
Branch local(std::string name, std::string date, std::optional<std::string> upstream = {},
             bool current = false, std::optional<long long> time = {}, std::string tip = "a") {
  // Values are given by position in the order Branch declares its fields, so a field added or
  // moved there has to be followed here and in remote().
  return Branch{std::move(name), BranchKind::Local, current, std::move(date), std::move(upstream),
                time, std::move(tip)};
}
// The remote-tracking counterpart of local(): never current and without an upstream, so neither
// can be passed in.
Branch remote(std::string name, std::string date, std::optional<long long> time = {}, std::string tip = "a") {
  return Branch{std::move(name), BranchKind::Remote, false, std::move(date), std::nullopt, time, std::move(tip)};
}

// Joins the names with commas in list order and puts "*" after a current one, as in
// "main*,origin/main". An empty list gives "".
std::string names(const std::vector<Branch>& branches) {
  std::string out;
  for (const Branch& b : branches) out += (out.empty() ? "" : ",") + b.name + (b.is_current ? "*" : "");
  return out;
}

// Pins which lines become branches and under what name. A name ending in "/HEAD" is dropped even
// under refs/heads/, as with a/HEAD, while a local branch named just HEAD is kept. A "|" inside a
// name makes five fields out of four, so the line is refused and not misread. An empty mark counts
// as not current, and an empty object id is still accepted.
TEST(ParseBranchLine, FieldsKindsAndSkippedLines) {
  const struct {
    const char* line;
    // nullopt stands for a line the parser must skip.
    std::optional<Branch> want;
  } cases[] = {
      {"*|refs/heads/main|refs/remotes/origin/main|abc", local("main", "", "origin/main", true, {}, "abc")},
      {" |refs/remotes/origin/main||abc", remote("origin/main", "", {}, "abc")},
      // Named from the full ref: a tag of the same name does not make it "heads/v2".
      {" |refs/heads/v2|refs/heads/main|abc", local("v2", "", "main", false, {}, "abc")},
      {" |refs/heads/topic||", local("topic", "", {}, false, {}, "")},
      {" |refs/heads/HEAD||abc", local("HEAD", "", {}, false, {}, "abc")},
      {"|refs/heads/unmarked||abc", local("unmarked", "", {}, false, {}, "abc")},
      {" |refs/remotes/origin/HEAD||abc", std::nullopt},
      {" |refs/heads/a/HEAD||abc", std::nullopt},
      {" |refs/heads/||abc", std::nullopt},
      {" |refs/tags/v1||abc", std::nullopt},
      {" |refs/heads||abc", std::nullopt},
      {" |refs/heads/a|b||abc", std::nullopt},
      {" |refs/heads/main|refs/remotes/origin/main", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_branch_line(c.line), c.want) << c.line;
  }
}

// The result is fed to git as standard input, so each id needs its own newline and a ref without
// an id must add no blank line. Five branches on t1, t2, t1, t2, t3 therefore give three lines.
TEST(DistinctTips, EachTipOnceInTheOrderMet) {
  const struct {
    const char* name;
    std::vector<Branch> branches;
    const char* want;
  } cases[] = {
      {"none", {}, ""},
      {"shared and repeated",
       {local("a", "", {}, false, {}, "t1"), remote("origin/a", "", {}, "t2"), local("b", "", {}, false, {}, "t1"),
        remote("origin/b", "", {}, "t2"), local("c", "", {}, false, {}, "t3")},
       "t1\nt2\nt3\n"},
      {"a ref without an id", {local("a", "", {}, false, {}, ""), local("b", "", {}, false, {}, "t1")}, "t1\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(distinct_tips(c.branches), c.want) << c.name;
  }
}

// Dates reach branches through the tip id, and order comes from the seconds, not the text.
// late-west at 23:00-02:00 is 01:00 UTC on May 2 (1714611600), early-east at 00:30+02:00 is 22:30
// UTC on May 1 (1714602600), so late-west goes first, with the tip t at midnight UTC (1714608000)
// between them.
TEST(ParseBranches, DatesOrderAndCurrentBranch) {
  // late-west is the later instant although its text sorts before early-east's; main, origin/main
  // and origin/HEAD share a tip; "tag" names an annotated tag and "tree" a tree, which rev-list
  // does not print (it prints the tag's commit under the commit's own id).
  auto listing = [](const char* main_mark, const char* late_west_mark) {
    // The two marks put "*" on main, on late-west or on neither. The first row ends in "\r\n", so
    // a carriage return must not stick to the tip "m" or its date would not be found. Of the
    // eleven rows ten become branches, since origin/HEAD is dropped.
    return std::string(main_mark) + "|refs/heads/main|refs/remotes/origin/main|m\r\n" +
           " |refs/heads/old||o\n"
           " |refs/heads/undated||u\n"
           " |refs/heads/tie-b||t\n"
           " |refs/remotes/origin/HEAD||m\n"
           " |refs/remotes/origin/main||m\n"
           " |refs/remotes/origin/tie-a||t\n" +
           late_west_mark + "|refs/heads/late-west||lw\n" +
           " |refs/heads/early-east||ee\n"
           " |refs/heads/tag||g\n"
           " |refs/heads/tree||r\n";
  };
  // Besides usable rows this holds what must be passed over: the "commit m" header rev-list
  // prints, an id "c" that no branch has, and a line without separators. Tips g and r have no row
  // at all, and u has a text whose seconds are not a number.
  const std::string dates =
      "commit m\n"
      "m|2024-05-01T10:00:00+00:00|1714557600\n"
      "o|2023-01-01T00:00:00+00:00|1672531200\r\n"
      "t|2024-05-02T00:00:00+00:00|1714608000\n"
      "lw|2024-05-01T23:00:00-02:00|1714611600\n"
      "ee|2024-05-02T00:30:00+02:00|1714602600\n"
      "c|2020-01-01T00:00:00+00:00|1577836800\n"
      "u|odd|soon\n"
      "stray line\n";
  // tie-b and origin/tie-a share one tip and so one instant; they must keep the listing's order in
  // each case, as must main and origin/main when neither is current.
  const struct {
    const char* name;
    std::string listing;
    const char* want;
  } cases[] = {
      {"current first, then the newest instant", listing("*", " "),
       "main*,late-west,tie-b,origin/tie-a,early-east,origin/main,old,undated,tag,tree"},
      {"another current", listing(" ", "*"),
       "late-west*,tie-b,origin/tie-a,early-east,main,origin/main,old,undated,tag,tree"},
      {"detached head: dates only", listing(" ", " "),
       "late-west,tie-b,origin/tie-a,early-east,main,origin/main,old,undated,tag,tree"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(names(parse_branches(c.listing, dates)), c.want) << c.name;
  }
  // Branches come from the listing alone: dates without a matching ref add nothing.
  EXPECT_TRUE(parse_branches("", dates).empty());
  std::vector<Branch> got = parse_branches(listing("*", " "), dates);
  // The date text is kept as git printed it, and the seconds are stored beside it as a number.
  EXPECT_EQ(got[0], local("main", "2024-05-01T10:00:00+00:00", "origin/main", true, 1714557600, "m"));
  // origin/main shares the tip m with main, so one date row serves both.
  EXPECT_EQ(got[5], remote("origin/main", "2024-05-01T10:00:00+00:00", 1714557600, "m"));
  // A date text without whole seconds is kept and sorts as undated.
  EXPECT_EQ(got[7], local("undated", "odd", {}, false, {}, "u"));
  // A tip without a row leaves the text empty and the seconds unset, where "odd" above keeps its
  // text.
  EXPECT_EQ(got[8], local("tag", "", {}, false, {}, "g"));
  // Without dates every branch is undated, in git's order after the current one.
  EXPECT_EQ(names(parse_branches(listing(" ", "*"), "")),
            "late-west*,main,old,undated,tie-b,origin/main,origin/tie-a,early-east,tag,tree");
}

// Compares the encoded text, not parsed values, because key order is part of what is checked. Both
// branches carry the default tip "a", whose absence from the expected text shows that the tip is
// not sent.
TEST(BranchJson, FieldsInDeclaredOrder) {
  // The second branch covers the empty values: a missing date stays "" while a missing upstream
  // becomes null.
  nlohmann::ordered_json j = std::vector<Branch>{local("main", "d", "origin/main", true),
                                                 remote("origin/x", "")};
  EXPECT_EQ(j.dump(),
            R"([{"name":"main","kind":"local","isCurrent":true,"lastCommitDate":"d","upstream":"origin/main"},)"
            R"({"name":"origin/x","kind":"remote","isCurrent":false,"lastCommitDate":"","upstream":null}])");
}

// Over the bulk path the list goes as a frame whose items are what the JSON reply holds, for
// every name git can print; a name that is not UTF-8 fails as the JSON reply does.
TEST(BranchFrame, ItemsAreTheJsonReply) {
  // The names are chosen for their escaping: quotes, backslashes, control characters, 0x7f and
  // UTF-8 sequences of two, three and four bytes. The empty list checks that items is still
  // written as an array.
  const struct {
    const char* name;
    std::vector<Branch> list;
  } cases[] = {
      {"no branches", {}},
      {"local and remote", {local("main", "2024-05-01T12:34:56+02:00", "origin/main", true), remote("origin/x", "")}},
      {"quotes, backslashes and controls", {remote("origin/a\"b\\c\td\x01e\x1f\x7f", "d"), local("n\r\n\b\f", "", std::nullopt)}},
      {"not ASCII", {local("fix/\xc3\xa9t\xc3\xa9-\xe2\x9c\x93-\xf0\x9f\x8c\xb1", "d", "origin/\xc3\xa9")}},
  };
  for (const auto& c : cases) {
    const std::string frame = to_frame(c.list);
    // The loop below reads four bytes, so a shorter frame has to end the test here.
    ASSERT_GE(frame.size(), 4u) << c.name;
    uint32_t length = 0;
    // Reads the length prefix with the lowest byte first. The cast through unsigned char keeps a
    // byte of 0x80 or more from being widened as a negative number. For no branches the index is
    // {"texts":[],"items":[]}, 23 bytes long, so the prefix is 23, 0, 0, 0 and the frame has 27
    // bytes.
    for (int i = 0; i < 4; ++i) length |= static_cast<uint32_t>(static_cast<unsigned char>(frame[i])) << (8 * i);
    // The length covers the index alone; when it equals the rest of the frame, no text bytes
    // follow.
    ASSERT_EQ(length, frame.size() - 4) << c.name << ": no text section";
    auto index = nlohmann::ordered_json::parse(frame.substr(4));
    EXPECT_EQ(index["texts"], nlohmann::ordered_json::array()) << c.name;
    // The JSON reply's body is the list's compact encoding.
    EXPECT_EQ(index["items"].dump(), nlohmann::ordered_json(c.list).dump()) << c.name;
    // Compares the raw bytes as well, because parsing would hide a different escaping of the same
    // character or extra white space.
    EXPECT_EQ(frame.substr(4), R"({"texts":[],"items":)" + nlohmann::ordered_json(c.list).dump() + "}") << c.name;
  }
  // The byte 0xff never occurs in UTF-8. A valid branch comes first, so the failure arises after
  // an item has already been encoded.
  const std::vector<Branch> not_utf8 = {remote("origin/ok", "d"), remote("origin/\xff", "d")};
  std::string json_failure;
  try {
    (void)nlohmann::ordered_json(not_utf8).dump();
  } catch (const std::exception& e) {
    // The general encoder's own message is taken as the expected one, so the test does not spell
    // out the library's wording.
    json_failure = e.what();
  }
  // Without this check an encoder that accepted the name would leave nothing meaningful to compare
  // with.
  ASSERT_FALSE(json_failure.empty());
  try {
    (void)to_frame(not_utf8);
    // Reached when to_frame returns instead of throwing.
    ADD_FAILURE() << "a name that is not UTF-8 was framed";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), json_failure);
  }
}

// Serves both as the key of a scripted answer and as the expected command line. It is built from
// kBranchFormat, so it follows a change to that constant.
const std::string kListing =
    "git -C /r for-each-ref --format=" + std::string(kBranchFormat) + " refs/heads refs/remotes";
// --no-walk=unsorted prints just the named commits in the order given, without their ancestors.
// The ids go through --stdin, so their number is not bound by the length of a command line.
const std::string kDates = "git -C /r rev-list --no-walk=unsorted --ignore-missing --format=" +
                           std::string(kTipDateFormat) + " --stdin";

// Three refs on two tips: x is asked for once although a and origin/a both name it. Branch a is
// listed before the newer b because it is current.
TEST(ListBranchesWith, RunsTheListingThenTheDates) {
  FakeProcess process;
  process.answer(kListing, "*|refs/heads/a||x\n |refs/heads/b||y\n |refs/remotes/origin/a||x\n");
  process.answer(kDates, "commit x\nx|2024-01-01T00:00:00+00:00|1704067200\n"
                         "commit y\ny|2024-02-01T00:00:00+00:00|1706745600\n");
  auto got = list_branches_with(process, "/r");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(names(*got), "a*,b,origin/a");
  EXPECT_EQ(process.command_lines(), (std::vector<std::string>{kListing, kDates}));
  // The expected environment is compared as a sequence, so the ceiling entry has to come after the
  // common ones, and GIT_FLUSH after both.
  std::vector<process::EnvChange> env = git_runner::git_environment();
  env.push_back(git_runner::ceiling_for("/r"));
  // The date read's output is read at its end: git writes it in blocks, not per commit.
  std::vector<process::EnvChange> date_env = env;
  date_env.push_back({"GIT_FLUSH", "0"});
  ASSERT_EQ(process.calls().size(), 2u);
  EXPECT_EQ(process.calls()[0].env, env);
  EXPECT_EQ(process.calls()[1].env, date_env);
  // The repository is named by -C in the arguments, so neither run sets a working directory.
  for (const auto& call : process.calls()) {
    EXPECT_TRUE(call.new_session);
    EXPECT_FALSE(call.cwd.has_value());
  }
  // The listing gets no input at all, which differs from an empty one; the date read gets one tip
  // per line.
  EXPECT_EQ(process.calls()[0].input, std::nullopt);
  EXPECT_EQ(process.calls()[1].input, "x\ny\n");
}

// A failing run must surface as an error of the step it belongs to, and a listing that fails or is
// empty must stop before the date read. An exit code of -1 counts as a failure even when the
// output is complete, so cut-off output is never taken for the full list.
TEST(ListBranchesWith, Failures) {
  // b comes first in git's order and is also the newer one, so "b,a" is right both with dates and
  // without.
  const std::string rows = " |refs/heads/b||y\n |refs/heads/a||x\n";
  const std::string dates = "x|2024-01-01T00:00:00+00:00|1704067200\ny|2024-02-01T00:00:00+00:00|1706745600\n";
  const struct {
    const char* name;
    // Scripts the answers. A command left without one behaves as a program that cannot be started,
    // which is how the "cannot start" cases are made.
    std::function<void(FakeProcess&)> setup;
    Result<std::string> want;  // branch names, or the error
    size_t runs;
  } cases[] = {
      {"listing cannot start", [](FakeProcess&) {},
       unexpected(AppError::io("/r", "No such file or directory (os error 2)")), 1},
      {"listing fails: no date read",
       [](FakeProcess& p) { p.answer(kListing, "", "fatal: boom  \nmore", 128); },
       unexpected(AppError::process("git for-each-ref", 128, "fatal: boom\nmore")), 1},
      {"listing ended by a signal", [&](FakeProcess& p) { p.answer(kListing, rows, "", -1); },
       unexpected(AppError::process("git for-each-ref", -1, "")), 1},
      {"no branches: no date read", [](FakeProcess& p) { p.answer(kListing, ""); }, std::string(""), 1},
      {"date read cannot start", [&](FakeProcess& p) { p.answer(kListing, rows); },
       unexpected(AppError::io("/r", "No such file or directory (os error 2)")), 2},
      {"date read fails",
       [&](FakeProcess& p) { p.answer(kListing, rows).answer(kDates, "", "fatal: bad object x\n", 128); },
       unexpected(AppError::process("git rev-list", 128, "fatal: bad object x")), 2},
      {"date read ended by a signal",
       [&](FakeProcess& p) { p.answer(kListing, rows).answer(kDates, dates, "", -1); },
       unexpected(AppError::process("git rev-list", -1, "")), 2},
      {"dated", [&](FakeProcess& p) { p.answer(kListing, rows).answer(kDates, dates); }, std::string("b,a"), 2},
      {"a tip without a date", [&](FakeProcess& p) { p.answer(kListing, rows).answer(kDates, ""); },
       std::string("b,a"), 2},
  };
  for (const auto& c : cases) {
    FakeProcess process;
    c.setup(process);
    auto got = list_branches_with(process, "/r");
    // Ends the test on a mismatch, because the branches below read either the value or the error
    // of both sides.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(names(*got), *c.want) << c.name;
    } else {
      EXPECT_EQ(got.error(), c.want.error()) << c.name;
    }
    // An attempt that could not start is counted as a run too.
    EXPECT_EQ(process.calls().size(), c.runs) << c.name;
  }
}

// The listing reads no commit: one run lists the refs, and each distinct tip's date is read
// once, whatever the number of branches and however many share a tip: in one more run, or with
// thousands of tips to date in at most four runs side by side, each over a part of the tips.
TEST(ListBranchesWith, OneListingAndOneDateReadPerTipWhateverTheCount) {
  // The formats are written out here instead of being taken from the constants, so changing a
  // constant without meaning to change the commands fails this test.
  const std::string refs = "git -C /r for-each-ref --format=%(HEAD)|%(refname)|%(upstream)|%(objectname) "
                           "refs/heads refs/remotes";
  const std::string dates = "git -C /r rev-list --no-walk=unsorted --ignore-missing --format=%H|%cI|%ct --stdin";
  // Makes an id of 40 characters by padding the number with "a" on the left: tip(12) is 38 times
  // "a", then "12". Different numbers give different ids.
  auto tip = [](int i) {
    std::string hex = std::to_string(i);
    return std::string(40 - hex.size(), 'a') + hex;
  };
  // The number of reads depends on distinct tips, not on refs: ten thousand refs on three tips
  // take one read, ten thousand on their own tips take four, and forty thousand still take four.
  const struct {
    const char* name;
    int count;
    int tips;   // branch i is on tip i % tips
    int reads;  // date reads
  } cases[] = {
      {"one branch", 1, 1, 1},
      {"a hundred on one tip", 100, 1, 1},
      {"ten thousand on one tip", 10000, 1, 1},
      {"ten thousand on three tips", 10000, 3, 1},
      {"three thousand on their own tips", 3000, 3000, 1},
      {"five thousand on their own tips", 5000, 5000, 2},
      {"ten thousand on their own tips", 10000, 10000, 4},
      {"forty thousand on their own tips", 40000, 40000, 4},
  };
  for (const auto& c : cases) {
    std::string listing = "*|refs/heads/main||" + tip(0) + "\n";
    // With three tips b4 is on tip 4 % 3 = 1. The first branches meet the tips in the order 0, 1,
    // 2, which is the order the input below is written in.
    for (int i = 1; i < c.count; ++i) {
      listing += " |refs/remotes/origin/b" + std::to_string(i) + "||" + tip(i % c.tips) + "\n";
    }
    std::string input, answer;
    for (int t = 0; t < std::min(c.tips, c.count); ++t) {
      input += tip(t) + "\n";
      // The seconds rise with the tip number while the text stays the same. main is on tip 0, the
      // oldest, so it can lead the longer lists only by being current.
      answer += "commit " + tip(t) + "\n" + tip(t) + "|2024-01-01T00:00:00+00:00|" +
                std::to_string(1704067200 + t) + "\n";
    }
    FakeProcess process;
    // One scripted answer serves each read with the same command line, so a read of part of the
    // tips also gets rows it did not ask for, and these must do no harm.
    process.answer(refs, listing).answer(dates, answer);
    auto got = list_branches_with(process, "/r");
    ASSERT_TRUE(got.has_value()) << c.name;
    ASSERT_EQ(got->size(), static_cast<size_t>(c.count)) << c.name;
    // The listing has to come first, followed by the expected number of identical date commands.
    std::vector<std::string> want{refs};
    want.insert(want.end(), static_cast<size_t>(c.reads), dates);
    EXPECT_EQ(process.command_lines(), want) << c.name;
    ASSERT_EQ(process.calls().size(), static_cast<size_t>(1 + c.reads)) << c.name;
    // The reads' inputs, in the order of their first tip, are every tip once, in the order met.
    std::vector<std::string> inputs;
    for (size_t i = 1; i < process.calls().size(); ++i) inputs.push_back(process.calls()[i].input.value_or(""));
    // Reads running side by side may be recorded in any order, so they are sorted by where their
    // first tip stands in the full input. The key has 41 characters, an id and its newline, and so
    // matches a whole line: tip 2 is found at 82.
    std::sort(inputs.begin(), inputs.end(), [&](const std::string& a, const std::string& b) {
      return input.find(a.substr(0, 41)) < input.find(b.substr(0, 41));
    });
    std::string joined;
    for (const std::string& part : inputs) {
      EXPECT_FALSE(part.empty()) << c.name;
      joined += part;
    }
    // Equality with the full input rules out a tip that is missing, asked twice or moved within
    // its part.
    EXPECT_EQ(joined, input) << c.name;
    EXPECT_EQ((*got)[0].name, "main") << c.name;
    EXPECT_TRUE((*got)[0].is_current) << c.name;
    // Each branch must be dated, which shows that the results of the separate reads are brought
    // together.
    for (const Branch& b : *got) {
      EXPECT_EQ(b.last_commit_date, "2024-01-01T00:00:00+00:00") << c.name << " " << b.name;
    }
  }
}

// A tip is dated once: a later listing reads only the tips the cache does not hold, and none
// at all when it holds every one; a tip git could not date is asked again.
TEST(ListBranchesWith, DatesEachTipOnceThroughTheCache) {
  const std::string x = "x|2024-01-01T00:00:00+00:00|1704067200\n";
  const std::string y = "y|2024-02-01T00:00:00+00:00|1706745600\n";
  const std::string z = "z|2023-12-01T00:00:00-05:00|1701406800\n";
  // The steps share one cache and build on each other, so their order matters. In the third, y is
  // dated from the cache although it now belongs to origin/b: dates are held by tip, not by branch
  // name. Its February date puts origin/b before a (January) and b (December).
  const struct {
    const char* name;
    std::string rows;
    std::string dates;                 // git's answer to the date read
    std::optional<std::string> asked;  // the tips the date read gets; none: no date read
    std::string want;
  } steps[] = {
      {"first listing dates every tip", " |refs/heads/a||x\n |refs/heads/b||y\n", "commit x\n" + x + "commit y\n" + y,
       "x\ny\n", "b,a"},
      {"same tips: no date read", " |refs/heads/a||x\n |refs/heads/b||y\n", "", std::nullopt, "b,a"},
      {"a new tip alone is read", " |refs/heads/a||x\n |refs/heads/b||z\n |refs/remotes/origin/b||y\n",
       "commit z\n" + z, "z\n", "origin/b,a,b"},
      {"a tip git cannot date", " |refs/heads/a||x\n |refs/heads/c||w\n", "", "w\n", "a,c"},
      {"and is asked again", " |refs/heads/a||x\n |refs/heads/c||w\n", "", "w\n", "a,c"},
  };
  // The cache outlives the steps, while the fake process is made anew in each so that calls are
  // counted per step.
  TipDateCache cache;
  for (const auto& step : steps) {
    FakeProcess process;
    process.answer(kListing, step.rows);
    // When no date read is expected none is scripted, so a needless one would fail to start and
    // fail the listing.
    if (step.asked) process.answer(kDates, step.dates);
    auto got = list_branches_with(process, "/r", cache);
    ASSERT_TRUE(got.has_value()) << step.name;
    EXPECT_EQ(names(*got), step.want) << step.name;
    ASSERT_EQ(process.calls().size(), step.asked ? 2u : 1u) << step.name;
    if (step.asked) {
      EXPECT_EQ(process.calls()[1].input, *step.asked) << step.name;
    }
    // x must have its date in each step, including those where git's answer has no row for it.
    for (const Branch& b : *got) {
      if (b.tip == "x") {
        EXPECT_EQ(b.last_commit_date, "2024-01-01T00:00:00+00:00") << step.name;
      } else if (b.tip == "w") {
        EXPECT_EQ(b.last_commit_date, "") << step.name;
      }
    }
  }
  // x, y and z are held. w was asked for twice without an answer and is not stored, and y stays
  // although the last listings no longer name it.
  EXPECT_EQ(cache.size(), 3u);
}

TEST(TipDateCache, StartsAfreshPastItsCapacity) {
  TipDateCache cache(2);
  cache.add("a", {"A", 1});
  cache.add("b", {"B", 2});
  cache.add("a", {"A", 1});  // already held: nothing dropped
  EXPECT_EQ(cache.size(), 2u);
  // A third id does not fit in a cache of two, so both held entries go before c is added and the
  // size becomes 1, not 2.
  cache.add("c", {"C", 3});
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_FALSE(cache.find("a").has_value());
  ASSERT_TRUE(cache.find("c").has_value());
  EXPECT_EQ(cache.find("c")->text, "C");
  EXPECT_EQ(cache.find("c")->seconds, 3);
}

// Setting origin/HEAD is a follow-up whose failure does not count, while a failed fetch is the
// result and ends the sequence before it.
TEST(FetchRemoteRefsWith, FetchesAllPrunesAndReadsOriginsDefault) {
  const std::string line = "git -C /r fetch --all --prune";
  const std::string set_head = "git -C /r remote set-head origin --auto";
  // Just the fetch and set-head are scripted. The lookups around them cannot start here, and the
  // refresh still succeeds, so their failure must not stop it.
  FakeProcess ok;
  ok.answer(line, "").answer(set_head, "origin/HEAD set to main\n");
  EXPECT_TRUE(fetch_remote_refs_with(ok, "/r").has_value());
  const std::string settings =
      "git -C /r config --get-regexp " + std::string(git_runner::kUserTransferSettings);
  const std::string url = "git -C /r ls-remote --get-url origin";
  const std::string tips = "git -C /r for-each-ref --format=%(objectname) %(refname) --end-of-options refs/remotes/origin/";
  // The remote-tracking refs are read before the fetch can move or prune them. The transfer
  // settings and origin's address are read anew before both commands that contact origin.
  EXPECT_EQ(ok.command_lines(), (std::vector<std::string>{tips, settings, url, line, settings, url, set_head}));
  // A clone without origin, or an origin that names no default: the branches were fetched.
  FakeProcess no_default;
  no_default.answer(line, "").answer(set_head, "", "error: Cannot determine remote HEAD\n", 1);
  EXPECT_TRUE(fetch_remote_refs_with(no_default, "/r").has_value());

  FakeProcess failing;
  // A renamed repository: git's first line is the redirect, the reason comes after it.
  failing.answer(line, "",
                 "warning: redirecting to https://github.com/acme/renamed.git/\n"
                 "fatal: unable to access 'x': Could not resolve host\n",
                 1);
  auto got = fetch_remote_refs_with(failing, "/r");
  // After the failed fetch there is no set-head.
  EXPECT_EQ(failing.command_lines(), (std::vector<std::string>{tips, settings, url, line}));
  ASSERT_FALSE(got.has_value());
  // Both lines of git's message are kept, since the first one alone would hide the reason.
  EXPECT_EQ(got.error(), AppError::process("git fetch --all --prune", 1,
                                           "warning: redirecting to https://github.com/acme/renamed.git/\n"
                                           "fatal: unable to access 'x': Could not resolve host"));
  // With nothing scripted the fetch itself cannot start, which, unlike a failed lookup, is
  // reported.
  FakeProcess missing;
  EXPECT_EQ(fetch_remote_refs_with(missing, "/r").error(),
            AppError::io("/r", "No such file or directory (os error 2)"));
}

/// list_branches of a real repository, failing the test on an error.
std::vector<Branch> listed(const fs::path& repo) {
  // Goes through the shared cache, so dates outlive a single test. That does not disturb the
  // others, because an object id always stands for the same commit.
  auto got = list_branches(repo.string());
  EXPECT_TRUE(got.has_value()) << (got ? "" : to_json(got.error()).dump());
  // The failure is already recorded, and an empty list lets the caller go on to its own checks.
  return got ? *got : std::vector<Branch>{};
}

TEST(ListBranchesRepo, LocalAndRemoteBranches) {
  GitFixture git;
  fs::path repo = git.make_repo("app");
  git.git(repo, {"branch", "topic"});
  git.git(repo, {"remote", "set-head", "origin", "main"});
  // A name git allows but the listing cannot carry: "|" splits the line into six fields.
  std::string head = git.git(repo, {"rev-parse", "HEAD"});
  // Drops the newline that ends git's output, which would otherwise become part of the id.
  head.pop_back();
  git.git(repo, {"update-ref", "refs/heads/a|b", head});
  // Written with update-ref because "git branch" refuses the name HEAD.
  git.git(repo, {"update-ref", "refs/heads/HEAD", head});
  auto got = listed(repo);
  // All refs share one commit and so one date; main leads as the current branch and the rest keep
  // git's order. a|b and the symbolic origin/HEAD are left out.
  EXPECT_EQ(names(got), "main*,HEAD,topic,origin/main");
  ASSERT_EQ(got.size(), 4u);
  const long long seconds = std::stoll(git.git(repo, {"log", "-1", "--format=%ct"}));
  EXPECT_EQ(got[0], local("main", GitFixture::kDate, "origin/main", true, seconds, head));
  EXPECT_EQ(got[3], remote("origin/main", GitFixture::kDate, seconds, head));
}

// Each branch carries the date for-each-ref prints for its ref, whatever its tip is: commits in
// several zones shared by many refs, an annotated tag and a tree (no date; git takes them only outside refs/heads); and only the branch
// checked out is current, not a remote-tracking ref that shortens to the same name.
TEST(ListBranchesRepo, DatesAsGitPrintsThemForEveryKindOfTip) {
  GitFixture git;
  fs::path repo = git.make_repo("app");
  git.git(repo, {"checkout", "--quiet", "-b", "work"});
  // Three commits, each under three remote refs named by the hour of the date text: characters 11
  // and 12 of the first give "00", hence origin/00-0 to origin/00-2.
  for (const char* date : {"2024-05-02T00:30:00+02:00", "2024-05-01T23:00:00-02:00", "2024-05-01T12:00:00+05:45"}) {
    tolvane_tests::ScopedEnv env;
    env.set("GIT_COMMITTER_DATE", date);
    git.git(repo, {"commit", "--quiet", "--allow-empty", "-m", date});
    for (int i = 0; i < 3; ++i) {
      git.git(repo, {"update-ref", "refs/remotes/origin/" + std::string(date).substr(11, 2) + "-" + std::to_string(i), "HEAD"});
    }
  }
  // Shortens to "work" like the branch checked out, but names the commit before it, so mixing the
  // two up would show in both the mark and the date.
  git.git(repo, {"update-ref", "refs/remotes/work", "HEAD~1"});
  git.git(repo, {"tag", "-a", "-m", "t", "annotated"});
  std::string tag = git.git(repo, {"rev-parse", "annotated"});
  // Points the ref at the tag object itself, not at the commit it tags; substr drops the newline.
  git.git(repo, {"update-ref", "refs/remotes/origin/tag-tip", tag.substr(0, tag.size() - 1)});
  std::string tree = git.git(repo, {"rev-parse", "HEAD^{tree}"});
  git.git(repo, {"update-ref", "refs/remotes/origin/tree-tip", tree.substr(0, tree.size() - 1)});

  auto got = listed(repo);
  // Keyed by full ref name, since two refs here shorten to "work".
  std::map<std::string, std::string> printed;
  const std::string listing =
      git.git(repo, {"for-each-ref", "--format=%(refname)|%(committerdate:iso-strict)", "refs/heads", "refs/remotes"});
  for (std::string_view line : text::split_lines(listing)) {
    size_t bar = line.find('|');
    printed[std::string(line.substr(0, bar))] = std::string(line.substr(bar + 1));
  }
  // The counts can match only while there is no refs/remotes/origin/HEAD, which git prints and the
  // list leaves out.
  ASSERT_EQ(got.size(), printed.size());
  for (const Branch& b : got) {
    std::string full = (b.kind == BranchKind::Local ? "refs/heads/" : "refs/remotes/") + b.name;
    ASSERT_TRUE(printed.contains(full)) << full;
    EXPECT_EQ(b.last_commit_date, printed.at(full)) << full;
  }
  EXPECT_EQ(names(got).substr(0, 5), "work*");
  EXPECT_EQ(std::count_if(got.begin(), got.end(), [](const Branch& b) { return b.is_current; }), 1);
  // The two undated refs come last, in git's order, tag-tip before tree-tip.
  EXPECT_EQ(got.back().name, "origin/tree-tip");
  EXPECT_EQ(got[got.size() - 2].name, "origin/tag-tip");
  EXPECT_EQ(printed.at("refs/remotes/origin/tag-tip"), "");
}

// A tag of a branch's name makes git's short names "heads/<name>"; the list keeps the name.
TEST(ListBranchesRepo, BranchAndTagOfOneName) {
  GitFixture git;
  fs::path repo = git.make_repo("app");
  git.git(repo, {"branch", "v2"});
  git.git(repo, {"tag", "v2"});
  // Given a name that is both a branch and a tag, checkout takes the branch, so v2 becomes current
  // and the head is not detached.
  git.git(repo, {"checkout", "--quiet", "v2"});
  auto got = listed(repo);
  EXPECT_EQ(names(got), "v2*,main,origin/main");
}

// Commits a minute apart, made in zones whose offsets turn the order of their texts around.
TEST(ListBranchesRepo, OrderedByTheInstantAcrossTimeZones) {
  GitFixture git;
  fs::path repo = git.make_repo("app");
  // On a detached head the new commits leave main where it was, and each gets a branch of its own
  // below.
  git.git(repo, {"checkout", "--quiet", "--detach"});
  for (const auto& [branch, date] : {std::pair{"earlier-east", "2024-05-02T00:30:00+02:00"},
                                     std::pair{"later-west", "2024-05-01T23:00:00-02:00"}}) {
    tolvane_tests::ScopedEnv env;
    env.set("GIT_COMMITTER_DATE", date);
    git.git(repo, {"commit", "--quiet", "--allow-empty", "-m", branch});
    git.git(repo, {"branch", branch});
  }
  EXPECT_EQ(names(listed(repo)), "later-west,earlier-east,main,origin/main");
}

// A detached head marks no branch as current. A repository without commits has no refs, which is
// an empty list and not an error; listed() would record one.
TEST(ListBranchesRepo, DetachedHeadAndEmptyRepository) {
  GitFixture git;
  fs::path repo = git.make_repo("app");
  git.git(repo, {"checkout", "--quiet", "--detach"});
  EXPECT_EQ(names(listed(repo)), "main,origin/main");

  fs::path empty = git.root() / "empty";
  git.git(git.root(), {"init", "--quiet", empty.string()});
  EXPECT_TRUE(listed(empty).empty());
}

TEST(FetchRemoteRefsRepo, BringsNewBranchesAndPrunesGoneOnes) {
  GitFixture git;
  fs::path repo = git.make_repo("app");
  fs::path other = git.clone(git.root() / "app.git", "other");
  git.git(other, {"push", "--quiet", "origin", "main:feature"});
  // Brings origin/feature into the repository first, so the later fetch has something to prune.
  git.git(repo, {"fetch", "--quiet", "origin"});
  git.git(other, {"push", "--quiet", "origin", "--delete", "feature"});
  git.git(other, {"push", "--quiet", "origin", "main:fresh"});
  ASSERT_TRUE(fetch_remote_refs(repo.string()).has_value());
  // feature is gone and fresh has arrived in the one refresh. The refresh may set origin/HEAD, but
  // the listing does not show it.
  EXPECT_EQ(names(listed(repo)), "main*,origin/fresh,origin/main");

  // Points origin at a path where no repository exists, so the fetch starts and then fails: a
  // process error, not an io one.
  git.git(repo, {"remote", "set-url", "origin", (git.root() / "gone.git").string()});
  auto failed = fetch_remote_refs(repo.string());
  ASSERT_FALSE(failed.has_value());
  const AppError::Process* p = failed.error().as<AppError::Process>();
  ASSERT_NE(p, nullptr) << to_json(failed.error()).dump();
  EXPECT_EQ(p->command, "git fetch --all --prune");
  EXPECT_NE(p->exit_code, 0);
  EXPECT_NE(p->stderr_summary.find("does not appear to be a git repository"), std::string::npos)
      << p->stderr_summary;
}

// Branch names that read like options or shell text must pass through fetch and listing as plain
// names.
TEST(ListBranchesRepo, HostileNamesOnOriginAreListedNotRun) {
  GitFixture git;
  fs::path repo = git.make_repo("app");
  fs::path origin = git.root() / "app.git";
  git.add_hostile_branches(origin);
  ASSERT_TRUE(fetch_remote_refs(repo.string()).has_value());
  // origin's branch HEAD lands on origin/HEAD, which the listing never shows.
  EXPECT_EQ(names(listed(repo)),
            "main*,origin/--upload-pack=touch${IFS}PWNED;git-upload-pack,origin/-x,origin/main");
  // Both sides are checked, because a fetch also runs git's upload program in origin.
  EXPECT_FALSE(GitFixture::pwned({repo, origin}));
}

}  // namespace
}  // namespace tolvane_lib::branches

namespace tolvane_lib::branches {
namespace {

// The folder has no .git of its own, but one of its parents is a repository. Git normally searches
// upwards and would list the branches of home; the ceiling put in the environment of each run
// stops that search, so the error names the folder itself.
TEST(ListBranchesRepo, ACloneWithoutItsGitFolderIsNoRepositoryEvenInsideAnother) {
  tolvane_tests::GitFixture git;
  std::filesystem::path home = git.make_repo("home");
  std::filesystem::path clone = home / "repos/acme/app";
  std::filesystem::create_directories(clone);
  auto listed = list_branches_with(process::SystemProcess{}, clone.string());
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), AppError::not_a_git_repo(clone.string()));
}

}  // namespace
}  // namespace tolvane_lib::branches
