/*
 * Checks branch switching from two sides. The scripted half gives a fake process an answer for
 * each git command line and compares the whole sequence of commands, their environment, the
 * outcome and the one logged event. The other half drives real git through CheckoutRepo, where a
 * user's clone and a second clone share one origin, and then reads refs, files and HEAD. The
 * command constants are the contract between the halves of the scripted tests: a case both answers
 * and expects them, so a changed git argument has to change here too.
 */
#include "git/checkout.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "git/branches.h"
#include "git/git_runner.h"
#include "support/fake_process.h"
#include "support/git_fixture.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace tolvane_lib::checkout {
namespace {

namespace fs = std::filesystem;
using tolvane_tests::FakeProcess;
using tolvane_tests::GitFixture;
using tolvane_tests::ScopedEnv;

/// One event as "level target field=value …".
struct Recorder {
  std::vector<std::string> events;
  // The returned function holds a pointer to this Recorder, so the Recorder has to outlive the
  // sink and stay where it is while a checkout can still log.
  EventSink sink() {
    return [this](logging::Level level, std::string_view target,
                  std::vector<logging::Field> fields) {
      // The level is written as its integer, which is why kInfo and kWarn are built by the same
      // cast. Fields follow in the order they were passed, so the comparisons also pin the field
      // order.
      std::string line = std::to_string(static_cast<int>(level)) + " " + std::string(target);
      for (const auto& f : fields) line += " " + f.name + "=" + f.value;
      events.push_back(line);
    };
  }
};

// These and the constants below are initialised from top to bottom. One built from others, as
// kLeft is from kLocalTip and kNewTip, has to stay below them, or it would be put together from
// strings not yet constructed.
const std::string kInfo = std::to_string(static_cast<int>(logging::Level::Info));
const std::string kWarn = std::to_string(static_cast<int>(logging::Level::Warn));

// The command lines of one checkout of "topic" in /r.
const std::string kHead = "git -C /r rev-parse --symbolic-full-name HEAD";
// Read once before the fetch and again after it, so the value the fetch replaces is still known.
// When commits are about to leave the branch it is read once more, to name the tip they are
// compared with.
const std::string kBefore =
    "git -C /r rev-parse --verify --quiet --end-of-options refs/remotes/origin/topic";
// The leading + lets the tracking ref move even when origin's branch was rewritten and the new tip
// does not descend from the old one. Without it git would reject that update. --end-of-options
// keeps the arguments after it from being read as options.
const std::string kFetch =
    "git -C /r fetch --end-of-options origin +refs/heads/topic:refs/remotes/origin/topic";
const std::string kTransferSettings =
    "git -C /r config --get-regexp " + std::string(git_runner::kUserTransferSettings);
const std::string kOriginUrl = "git -C /r ls-remote --get-url origin";
// Exit status 1 with no output means that the ref does not exist. Any other failure is an error of
// its own and must not be taken for a missing branch, since a missing branch is created from
// origin.
const std::string kExists = "git -C /r rev-parse --verify --quiet --end-of-options refs/heads/topic";
// With origin on the left, the answer reads "origin only, tab, local only". For example, "3\t0" is
// a local branch three commits behind, which can be reset without a look at any history, while
// "0\t2" is one two commits ahead.
const std::string kCount =
    "git -C /r rev-list --left-right --count --end-of-options "
    "refs/remotes/origin/topic...refs/heads/topic";
const std::string kReflog =
    "git -C /r log --walk-reflogs --format=%H --end-of-options refs/remotes/origin/topic --";
// The revisions come through standard input: the local branch, then one "^" line for each value
// origin's branch is known to have had. A result of 0 means that origin once had everything on the
// branch. --ignore-missing passes over former values whose objects are gone from the clone.
const std::string kOwn = "git -C /r rev-list --count --ignore-missing --stdin";
// The value the oldest of one or two reflog entries replaced.
const std::string kOldest1 =
    "git -C /r rev-parse --verify --quiet --end-of-options refs/remotes/origin/topic@{1}";
// Entry 0 is the newest, so with two entries @{0} and @{1} name what they set, and @{2} names the
// value that the older of them replaced. The index asked for is therefore the number of object ids
// read from the reflog.
const std::string kOldest2 =
    "git -C /r rev-parse --verify --quiet --end-of-options refs/remotes/origin/topic@{2}";
// Forty hex digits have the form of a full SHA-1 object id, which matters where output is read
// line by line and lines that are no object id are passed over.
const std::string kClonedTip(40, 'c');
// Former tips of origin's branch, as its reflog lists them.
const std::string kNewTip(40, 'a');
const std::string kFirstTip(40, 'b');
// -B creates the branch or moves an existing one to origin's tip, and --force discards changes to
// tracked files. The closing -- marks the end of the revisions, so nothing before it can be taken
// for a path.
const std::string kReset = "git -C /r checkout --force -B topic refs/remotes/origin/topic --";
// No -B and no start point here: the local branch is opened where it stands, and its commits stay
// on it.
const std::string kSwitch = "git -C /r checkout --force topic --";
const std::string kHeadSha = "git -C /r rev-parse HEAD";
// This and kAtHead are asked only after git reported a failed checkout, to find out whether HEAD
// reached the branch and its target all the same.
const std::string kOnBranch = "git -C /r symbolic-ref --quiet HEAD";
const std::string kAtHead = "git -C /r rev-parse --verify --quiet --end-of-options HEAD";
// Each line is an object id, a tab and the reflog message. The message is needed because an entry
// counts as a former value of origin's only if it records a move of the local branch onto
// origin's.
const std::string kLocalReflog =
    "git -C /r log --walk-reflogs --format=%H%x09%gs --end-of-options refs/heads/topic --";
const std::string kLocalTip(40, 'd');
// Lists what is reachable from the old local tip but from neither the new tip nor any tracking
// branch of origin. --not turns the --remotes pattern after it into an exclusion, and --topo-order
// with --reverse puts parents before children, which is the order `kept` is expected in.
const std::string kLeft = "git -C /r rev-list --topo-order --reverse " + kLocalTip + " ^" + kNewTip +
                          " --not --remotes=origin --";
const std::string kSubjects = "git -C /r log --no-walk=unsorted --stdin --format=%H%x09%s";
// The refs to create are passed through standard input, so a single run covers however many
// commits leave the branch.
const std::string kKeep = "git -C /r update-ref -m kept before the branch moved --stdin";
// The steps of a reset that leaves commits behind: both tips read, the commits leaving listed.
const std::vector<std::string> kLeaving = {kExists, kBefore, kLeft};
// Joins lists of command lines in the order they are expected to run. The left operand is taken by
// value and extended, so the constants stay unchanged. A bare braced list cannot be an operand,
// which is why the cases spell out std::vector<std::string>.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
/// The commits as a move of `branch` keeps them.
std::vector<left_behind::KeptCommit> kept_in(const std::string& branch,
                                             const std::vector<std::pair<std::string, std::string>>& commits) {
  // The ref ends in the commit's own id, so two commits never share a ref and keeping the same
  // commit twice leads to the same name. The order given is preserved, and the comparisons depend
  // on it: oldest first.
  std::vector<left_behind::KeptCommit> kept;
  for (const auto& [sha, subject] : commits) kept.push_back({"refs/tolvane/kept/" + branch + "/" + sha, sha, subject});
  return kept;
}
std::vector<left_behind::KeptCommit> kept_as(std::vector<std::pair<std::string, std::string>> commits) {
  std::vector<left_behind::KeptCommit> kept;
  for (auto& [sha, subject] : commits) kept.push_back({"refs/tolvane/kept/topic/" + sha, sha, subject});
  return kept;
}

// Before a forced switch, what it would overwrite or discard is looked for (nothing here).
const std::string kHeadTip(40, 'e');
// ^{commit} makes git resolve HEAD to a commit or fail. The id it prints goes into the two diffs
// that follow, so both compare with the same commit.
const std::string kHeadCommit = "git -C /r rev-parse --verify --quiet --end-of-options HEAD^{commit}";
// Comparing a commit with no second revision covers the working tree, staged or not. -z separates
// the names by NUL and leaves unusual characters unquoted. --no-renames lists a renamed file under
// both names; otherwise --name-only would show just the new one.
const std::string kChanged = "git -C /r diff -z --name-only --no-renames " + kHeadTip + " --";
// The third command lists the paths that the target has and HEAD lacks. Those are the places where
// a file git does not track yet could be overwritten by the switch.
const std::vector<std::string> kAsideReset = {
    kHeadCommit, kChanged,
    "git -C /r diff -z --name-only --no-renames --diff-filter=A " + kHeadTip + " refs/remotes/origin/topic --"};
// The same three steps with the local branch as the target, because kSwitch opens that branch and
// not origin's tip.
const std::vector<std::string> kAsideSwitch = {
    kHeadCommit, kChanged, "git -C /r diff -z --name-only --no-renames --diff-filter=A " + kHeadTip + " refs/heads/topic --"};
// Former tips of origin's this clone recorded.
const std::string kTips =
    "git -C /r for-each-ref --format=%(objectname) %(refname) --end-of-options refs/tolvane/origin-had/topic/";

// Each case scripts git's answers and lists every command expected, in order and up to the end. A
// list that stops before kReset or kSwitch therefore proves that the working tree was not switched
// after the failure.
TEST(CheckoutBranchWith, CommandsForEachStateOfTheLocalBranch) {
  const struct {
    const char* name;
    std::function<void(FakeProcess&)> setup;
    std::vector<std::string> lines;
    Result<CheckoutOutcome> want;
    // Empty means that the case does not look at this input, so a case may leave the member out.
    std::string own_input = "";  ///< what the count of the user's commits reads, when checked
  } cases[] = {
      {"no local branch: created from origin",
       [](FakeProcess& p) { p.answer(kExists, "", "", 1); },
       std::vector<std::string>{kHead, kBefore, kFetch, kBefore, kExists} + kAsideReset + std::vector<std::string>{kReset, kHeadSha},
       CheckoutOutcome{"topic", "main", "c0ffee", std::nullopt, {}}},
      {"local branch behind or equal: reset",
       [](FakeProcess& p) { p.answer(kExists, "abc\n").answer(kCount, "3\t0\n"); },
       std::vector<std::string>{kHead, kBefore, kFetch, kBefore, kExists, kCount} + kAsideReset + std::vector<std::string>{kReset, kHeadSha},
       CheckoutOutcome{"topic", "main", "c0ffee", std::nullopt, {}}},
      {"local branch ahead: kept",
       [](FakeProcess& p) { p.answer(kExists, "abc\n").answer(kCount, "0\t2\n").answer(kOwn, "2\n"); },
       std::vector<std::string>{kHead, kBefore, kFetch, kBefore, kExists, kCount, kReflog, kLocalReflog, kTips, kOwn} + kAsideSwitch + std::vector<std::string>{kSwitch, kHeadSha},
       CheckoutOutcome{"topic", "main", "c0ffee", std::nullopt, {}},
       "refs/heads/topic\n^refs/remotes/origin/topic\n"},
      // Every value origin's branch had, from before this fetch, from its reflog and from the
      // local branch's moves onto it, is origin's.
      {"origin rewritten, what leaves the branch is on another branch of origin: reset, nothing kept",
       [](FakeProcess& p) {
         // "2\t3" means that both sides have commits the other lacks, which sends the checkout
         // through the history commands. The ids given for kBefore and kExists also have to be
         // kNewTip and kLocalTip, since kLeft is spelled with exactly those two.
         p.answer(kBefore, kNewTip + "\n").answer(kExists, kLocalTip + "\n").answer(kCount, "2\t3\n");
         // A line that is no object id (a signature check a configuration adds) is passed over.
         p.answer(kReflog, kNewTip + "\ngpg: Signature made\n" + kFirstTip + "\n\n").answer(kOwn, "0\n");
         // The reflog answer above holds two object ids once the signature line and the blank line
         // are dropped, so @{2} is asked. Its value shows up as "^" + kClonedTip in the expected
         // input, after the two ids of the reflog.
         p.answer(kOldest2, kClonedTip + "\n");
         // The message records that the local branch was once put on origin's, so the entry's id
         // counts as a value origin had. It becomes the last "^" line of the expected input.
         p.answer(kLocalReflog, kLocalTip + "\tbranch: Reset to refs/remotes/origin/topic\n");
         // No commit leaves the branch without being on another branch of origin, so neither
         // kSubjects nor kKeep appears among the expected lines.
         p.answer(kLeft, "");
       },
       std::vector<std::string>{kHead, kBefore, kFetch, kBefore, kExists, kCount, kReflog, kOldest2, kLocalReflog, kTips, kOwn} +
           kLeaving + kAsideReset + std::vector<std::string>{kReset, kHeadSha},
       CheckoutOutcome{"topic", "main", "c0ffee", std::nullopt, {}},
       "refs/heads/topic\n^refs/remotes/origin/topic\n^" + kNewTip + "\n^" + kNewTip + "\n^" + kFirstTip +
           "\n^" + kClonedTip + "\n^" + kLocalTip + "\n"},
      // Whoever made them, and whatever the reflogs say: every commit leaving is kept and named.
      {"origin rewritten under commits: each kept under its own ref and named",
       [](FakeProcess& p) {
         // The value read before the fetch supplies the first id after the tracking ref in the
         // expected input, and the reflog's kFirstTip the second. kOldest1 and the empty local
         // reflog add none.
         p.answer(kBefore, kNewTip + "\n").answer(kExists, kLocalTip + "\n").answer(kCount, "2\t3\n");
         p.answer(kReflog, kFirstTip + "\n").answer(kOwn, "1\n");
         // The one entry created the ref: it replaced nothing.
         p.answer(kOldest1, "", "fatal: log for 'refs/remotes/origin/topic' only has 1 entries", 128);
         p.answer(kLeft, kFirstTip + "\n" + kLocalTip + "\n");
         // The subjects are answered in the opposite order to kLeft, yet the expected list starts
         // with kFirstTip. The order therefore comes from kLeft, and each subject has to be
         // matched to its commit by id.
         p.answer(kSubjects, kLocalTip + "\tde: Servus\n" + kFirstTip + "\tFeature\n");
       },
       std::vector<std::string>{kHead, kBefore, kFetch, kBefore, kExists, kCount, kReflog, kOldest1, kLocalReflog, kTips, kOwn} +
           kLeaving + std::vector<std::string>{kSubjects, kKeep} + kAsideReset + std::vector<std::string>{kReset, kHeadSha},
       CheckoutOutcome{"topic", "main", "c0ffee", std::nullopt, kept_as({{kFirstTip, "Feature"}, {kLocalTip, "de: Servus"}})},
       "refs/heads/topic\n^refs/remotes/origin/topic\n^" + kNewTip + "\n^" + kFirstTip + "\n"},
      {"the replaced value cannot be read: no reset",
       [](FakeProcess& p) {
         p.answer(kExists, "abc\n").answer(kCount, "2\t3\n").answer(kReflog, kFirstTip + "\n");
         // Unlike the exit status 128 in the case before, which just means that there is no older
         // value, a git that cannot start leaves the question open. The checkout stops there with
         // an error that names the repository.
         p.fail_to_start(kOldest1);
       },
       {kHead, kBefore, kFetch, kBefore, kExists, kCount, kReflog, kOldest1},
       unexpected(AppError::io("/r", "No such file or directory (os error 2)"))},
      {"diverged with commits origin never had: origin's tip, the commits kept and named",
       [](FakeProcess& p) {
         // Both reflogs are empty by default, so nothing marks the two local commits as origin's.
         // "1\t2" with an own count of 2 still ends on origin's tip, but after the commits have
         // been kept.
         p.answer(kBefore, kNewTip + "\n").answer(kExists, kLocalTip + "\n").answer(kCount, "1\t2\n").answer(kOwn, "2\n");
         p.answer(kLeft, kFirstTip + "\n" + kLocalTip + "\n");
         p.answer(kSubjects, kFirstTip + "\tmine\n" + kLocalTip + "\tmine again\n");
       },
       std::vector<std::string>{kHead, kBefore, kFetch, kBefore, kExists, kCount, kReflog, kLocalReflog, kTips, kOwn} + kLeaving +
           std::vector<std::string>{kSubjects, kKeep} + kAsideReset + std::vector<std::string>{kReset, kHeadSha},
       CheckoutOutcome{"topic", "main", "c0ffee", std::nullopt, kept_as({{kFirstTip, "mine"}, {kLocalTip, "mine again"}})}},
      {"the commits cannot be kept: no reset",
       [](FakeProcess& p) {
         p.answer(kBefore, kNewTip + "\n").answer(kExists, kLocalTip + "\n").answer(kCount, "4\t1\n").answer(kOwn, "1\n");
         p.answer(kLeft, kLocalTip + "\n").answer(kSubjects, kLocalTip + "\tmine\n");
         // Keeping runs before anything touches the branch. If the refs cannot be written, the
         // branch has to stay where it is, because it may be the only name through which these
         // commits can be reached.
         p.answer(kKeep, "", "fatal: cannot lock ref", 128);
       },
       std::vector<std::string>{kHead, kBefore, kFetch, kBefore, kExists, kCount, kReflog, kLocalReflog, kTips, kOwn} + kLeaving +
           std::vector<std::string>{kSubjects, kKeep},
       unexpected(AppError::process("git update-ref refs/tolvane/kept/topic", 128, "fatal: cannot lock ref"))},
      {"the local branch's reflog cannot be read: no reset",
       [](FakeProcess& p) {
         // A reflog that cannot be read is not the same as an empty one, which is the default
         // answer here. Taking it for empty would lose former values of origin's and change whose
         // commits these seem to be.
         p.answer(kExists, "abc\n").answer(kCount, "1\t1\n").answer(kLocalReflog, "", "fatal: odd", 128);
       },
       {kHead, kBefore, kFetch, kBefore, kExists, kCount, kReflog, kLocalReflog},
       unexpected(AppError::process("git log --walk-reflogs topic", 128, "fatal: odd"))},
      {"origin's former values cannot be read: no reset",
       [](FakeProcess& p) {
         // "0\t1" looks like a branch that is simply ahead, but the extra commit may be an old tip
         // that origin has since dropped. The history is therefore read here too, and a failure to
         // read it ends the checkout.
         p.answer(kExists, "abc\n").answer(kCount, "0\t1\n").answer(kReflog, "", "fatal: odd", 128);
       },
       {kHead, kBefore, kFetch, kBefore, kExists, kCount, kReflog},
       unexpected(AppError::process("git log --walk-reflogs origin/topic", 128, "fatal: odd"))},
      {"the user's own commits cannot be counted: no reset",
       [](FakeProcess& p) {
         // Without the count the checkout cannot choose between keeping the local branch and
         // taking origin's tip, so it does neither.
         p.answer(kExists, "abc\n").answer(kCount, "0\t1\n").answer(kOwn, "", "fatal: bad", 128);
       },
       {kHead, kBefore, kFetch, kBefore, kExists, kCount, kReflog, kLocalReflog, kTips, kOwn},
       unexpected(AppError::process("git rev-list --count topic --not origin/topic", 128,
                                    "fatal: bad"))},
      {"origin and the clone lack the branch", [](FakeProcess& p) {
         // The spaces around the first line and the final newline are there to be trimmed: the
         // expected error holds both lines without them. Git's whole text is kept, not just its
         // first line.
         p.answer(kFetch, "", "  fatal: couldn't find remote ref refs/heads/topic  \nfatal: x\n", 128);
         p.answer(kExists, "", "", 1);
       },
       {kHead, kBefore, kFetch, kExists},
       unexpected(AppError::git_fetch("fatal: couldn't find remote ref refs/heads/topic\nfatal: x"))},
      {"origin lacks the branch the clone has: the clone's copy, gone from origin", [](FakeProcess& p) {
         // The same answer from the fetch as in the case before, but this time the local branch
         // exists. It is opened with kSwitch and without any count or reflog, as there is no
         // branch of origin's to compare it with.
         p.answer(kFetch, "", "fatal: couldn't find remote ref refs/heads/topic\n", 128);
         p.answer(kExists, "abc\n");
       },
       std::vector<std::string>{kHead, kBefore, kFetch, kExists} + kAsideSwitch + std::vector<std::string>{kSwitch, kHeadSha},
       CheckoutOutcome{"topic", "main", "c0ffee", std::nullopt, {}, false}},
      {"the fetch fails otherwise: the clone's copy is not looked at", [](FakeProcess& p) {
         // The local branch is scripted as present although kExists must not be run. An
         // unreachable host says nothing about whether origin has the branch, so falling back to
         // the clone's copy would hide the failure.
         p.answer(kFetch, "", "fatal: Could not resolve host: github.com\n", 128).answer(kExists, "abc\n");
       },
       {kHead, kBefore, kFetch},
       unexpected(AppError::git_fetch("fatal: Could not resolve host: github.com"))},
      {"reset fails: HEAD did not move, git's lines say why", [](FakeProcess& p) {
         // The trailing space and the carriage return must not reach the error: "error: locked
         // \r\nmore" becomes "error: locked\nmore".
         p.answer(kExists, "", "", 1).answer(kReset, "", "error: locked \r\nmore", 1);
         // HEAD is still on main, which settles it: the commit is not compared any more, and git's
         // failure is reported as the checkout's own.
         p.answer(kOnBranch, "refs/heads/main\n");
       },
       std::vector<std::string>{kHead, kBefore, kFetch, kBefore, kExists} + kAsideReset + std::vector<std::string>{kReset, kOnBranch},
       unexpected(AppError::process("git checkout --force -B topic origin/topic", 1,
                                    "error: locked\nmore"))},
      {"reset reports a failure after switching: a warning", [](FakeProcess& p) {
         p.answer(kBefore, kNewTip + "\n").answer(kExists, "", "", 1);
         p.answer(kReset, "", "post-checkout: cache unreachable\n", 1);
         // Both conditions hold: HEAD is on topic, and its commit equals the tip kBefore gives for
         // the target. With either one missing, git's exit status 1 would be a failure and not a
         // warning.
         p.answer(kOnBranch, "refs/heads/topic\n").answer(kAtHead, kNewTip + "\n");
       },
       std::vector<std::string>{kHead, kBefore, kFetch, kBefore, kExists} + kAsideReset + std::vector<std::string>{kReset, kOnBranch, kAtHead, kBefore, kHeadSha},
       CheckoutOutcome{"topic", "main", "c0ffee", "post-checkout: cache unreachable", {}}},
      {"head cannot be read",
       [](FakeProcess& p) { p.answer(kExists, "", "", 1).answer(kHeadSha, "", "fatal: bad", 128); },
       std::vector<std::string>{kHead, kBefore, kFetch, kBefore, kExists} + kAsideReset + std::vector<std::string>{kReset, kHeadSha},
       unexpected(AppError::process("git rev-parse HEAD", 128, "fatal: bad"))},
      {"counting fails",
       [](FakeProcess& p) { p.answer(kExists, "abc\n").answer(kCount, "", "fatal: odd", 128); },
       {kHead, kBefore, kFetch, kBefore, kExists, kCount},
       unexpected(AppError::process(
           "git rev-list --left-right --count origin/topic...topic", 128, "fatal: odd"))},
      {"existence check fails otherwise: no reset",
       [](FakeProcess& p) { p.answer(kExists, "", "fatal: index file corrupt", 128); },
       {kHead, kBefore, kFetch, kBefore, kExists},
       unexpected(AppError::process("git rev-parse --verify refs/heads/topic", 128,
                                    "fatal: index file corrupt"))},
      {"reset cannot start", [](FakeProcess& p) { p.answer(kExists, "", "", 1).fail_to_start(kReset); },
       std::vector<std::string>{kHead, kBefore, kFetch, kBefore, kExists} + kAsideReset + std::vector<std::string>{kReset},
       unexpected(AppError::io("/r", "No such file or directory (os error 2)"))},
  };
  // The defaults describe a clone on main whose git commands succeed. kExists, kCount, kOwn, kLeft
  // and kSubjects have no default, so a case that gets as far as one of them has to answer it
  // itself.
  for (const auto& c : cases) {
    FakeProcess process;
    process.answer(kHead, "refs/heads/main\n").answer(kBefore, "", "", 1).answer(kFetch, "").answer(kReset, "").answer(kSwitch, "");
    // The spaces around c0ffee check that the id is trimmed before it reaches the outcome and the
    // event.
    process.answer(kHeadSha, " c0ffee \n").answer(kReflog, "").answer(kLocalReflog, "").answer(kKeep, "");
    for (const auto& line : kAsideReset) process.answer(line, "");
    for (const auto& line : kAsideSwitch) process.answer(line, "");
    // kHeadCommit is also the first entry of both lists above, whose loops gave it an empty
    // answer. This line has to come after them so that the real id replaces it; the diffs are
    // spelled with that id.
    process.answer(kHeadCommit, kHeadTip + "\n").answer(kTips, "");
    // Runs last, so that a case's own answers take the place of the defaults.
    c.setup(process);
    Recorder log;
    auto got = checkout_branch_with(process, "/r", "topic", log.sink());
    // The fetch reads the user's transfer settings first (none answered here, so ours apply).
    std::vector<std::string> lines = process.command_lines();
    const auto settings = std::find(lines.begin(), lines.end(), kTransferSettings);
    // The settings and the URL of origin are read directly before the fetch. Their place is
    // checked here once and the two lines are then removed, so that the cases need not repeat
    // them.
    if (std::find(c.lines.begin(), c.lines.end(), kFetch) != c.lines.end()) {
      ASSERT_NE(settings, lines.end()) << c.name;
      ASSERT_EQ(*std::next(settings), kOriginUrl) << c.name;
      EXPECT_EQ(*std::next(settings, 2), kFetch) << c.name;
      // Removes two elements, the settings query and the URL query, and leaves the fetch in place.
      // It comes after the checks because erasing invalidates the iterator.
      lines.erase(settings, std::next(settings, 2));
    }
    EXPECT_EQ(lines, c.lines) << c.name;
    for (const auto& call : process.calls()) {
      std::vector<process::EnvChange> env = git_runner::git_environment();
      // Each command starts with -C and the repository, so argument 1 is the path the ceiling is
      // made for.
      env.push_back(git_runner::ceiling_for(call.args.at(1)));
      // The limits on a transfer belong to the fetch alone. They are appended last because the
      // environments are compared as ordered lists.
      if (tolvane_tests::command_line(call.program, call.args) == kFetch) {
        for (auto& change : git_runner::transfer_bounds("")) env.push_back(change);
      }
      EXPECT_EQ(call.env, env) << c.name;
      EXPECT_TRUE(call.new_session) << c.name;
      if (!c.own_input.empty() && tolvane_tests::command_line(call.program, call.args) == kOwn) {
        EXPECT_EQ(call.input, c.own_input) << c.name;
      }
    }
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.name;
    // Every case gets as far as the fetch, so there is exactly one event whether the checkout
    // succeeded or failed. The assertion also guards the access to events[0] below.
    ASSERT_EQ(log.events.size(), 1u) << c.name;
    if (got) {
      EXPECT_EQ(*got, *c.want) << c.name;
      EXPECT_EQ(log.events[0], kInfo +
                                   " tolvane_lib::checkout message=branch_checkout succeeded "
                                   "from_branch=main to_branch=topic head_sha=c0ffee action=switched")
          << c.name;
    } else {
      // The full error goes to the caller, while the event names just its kind, the target and the
      // branch it started from. Git's own text is not part of the expected log line.
      EXPECT_EQ(got.error(), c.want.error()) << c.name << ": " << to_json(got.error()).dump();
      EXPECT_EQ(log.events[0], kWarn +
                                   " tolvane_lib::checkout message=branch_checkout failed "
                                   "from_branch=main to_branch=topic error_kind=" +
                                   std::string(kind_name(c.want.error().kind())))
          << c.name;
    }
  }
}

// The previous branch is information for the outcome and the log, not a condition. Whatever goes
// wrong with asking for it, the checkout still succeeds, with no from_branch and "(detached)" in
// the event.
TEST(CheckoutBranchWith, PreviousBranchUnknownOrDetached) {
  const struct {
    const char* name;
    std::function<void(FakeProcess&)> setup;
  } cases[] = {
      {"detached", [](FakeProcess& p) { p.answer(kHead, "HEAD\n"); }},
      {"a ref outside refs/heads", [](FakeProcess& p) { p.answer(kHead, "refs/remotes/origin/x\n"); }},
      {"empty answer", [](FakeProcess& p) { p.answer(kHead, "\n"); }},
      {"query fails", [](FakeProcess& p) { p.answer(kHead, "", "fatal", 128); }},
      {"query cannot start", [](FakeProcess&) {}},
  };
  for (const auto& c : cases) {
    FakeProcess process;
    // kHead is deliberately left unanswered here, since the answer to it, or the lack of one, is
    // what the cases vary.
    process.answer(kBefore, "", "", 1).answer(kFetch, "").answer(kExists, "", "", 1).answer(kReset, "").answer(kHeadSha, "c0ffee\n");
    for (const auto& line : kAsideReset) process.answer(line, "");
    process.answer(kHeadCommit, kHeadTip + "\n");
    c.setup(process);
    Recorder log;
    auto got = checkout_branch_with(process, "/r", "topic", log.sink());
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(got->from_branch, std::nullopt) << c.name;
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_NE(log.events[0].find("from_branch=(detached) "), std::string::npos) << log.events[0];
  }
}

// A name is checked before it becomes part of any command line. Neither a git run nor an event may
// follow from a refused one, not even the harmless question of where HEAD stands.
TEST(CheckoutBranchWith, InvalidNamesRunNothing) {
  for (const char* name : {"-x", "HEAD", "--upload-pack=touch${IFS}PWNED;git-upload-pack",
                           "a..b", "", "a b"}) {
    FakeProcess process;
    Recorder log;
    auto got = checkout_branch_with(process, "/r", name, log.sink());
    ASSERT_FALSE(got.has_value()) << name;
    EXPECT_EQ(got.error(),
              AppError::unexpected("`" + std::string(name) + "` is not a valid branch name."));
    EXPECT_TRUE(process.calls().empty()) << name;
    EXPECT_TRUE(log.events.empty()) << name;
  }
}

// An ordered_json keeps its keys in the order they were inserted, so comparing the dumped text
// checks the order as well as the values. Missing optionals must appear as null and an empty
// `kept` as [], not be left out.
TEST(CheckoutJson, FieldsInDeclaredOrder) {
  nlohmann::ordered_json moved = CheckoutOutcome{"topic", "main", "abc", std::nullopt, {}};
  EXPECT_EQ(moved.dump(),
            R"({"branch":"topic","action":"switched","fromBranch":"main","headSha":"abc","warning":null,"kept":[],"onOrigin":true,"setAside":null})");
  nlohmann::ordered_json detached = CheckoutOutcome{"topic", std::nullopt, "abc", "hook said no", {}, false};
  EXPECT_EQ(detached.dump(),
            R"({"branch":"topic","action":"switched","fromBranch":null,"headSha":"abc","warning":"hook said no","kept":[],"onOrigin":false,"setAside":null})");
  nlohmann::ordered_json kept = CheckoutOutcome{"topic", "main", "abc", std::nullopt, {{"refs/tolvane/kept/topic/d", "d", "de: Servus"}}};
  EXPECT_EQ(kept.dump(),
            R"({"branch":"topic","action":"switched","fromBranch":"main","headSha":"abc","warning":null,)"
            R"("kept":[{"ref":"refs/tolvane/kept/topic/d","sha":"d","subject":"de: Servus"}],"onOrigin":true,"setAside":null})");
  CheckoutOutcome aside{"topic", "main", "abc", std::nullopt, {}};
  // The commit's id and subject are set here, but the expected object has just the ref and the
  // files: setAside is written in a shorter form than the entries of `kept`.
  aside.set_aside = left_behind::KeptCommit{"refs/tolvane/kept/main/s", "s", "set aside"};
  aside.set_aside_files = {"README.md", "notes.txt"};
  EXPECT_EQ(nlohmann::ordered_json(aside).dump(),
            R"({"branch":"topic","action":"switched","fromBranch":"main","headSha":"abc","warning":null,"kept":[],)"
            R"("onOrigin":true,"setAside":{"ref":"refs/tolvane/kept/main/s","files":["README.md","notes.txt"]}})");
}

/// A clone on main whose origin also has "feature", and a second clone that moves origin.
class CheckoutRepo : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_ = git_.make_repo("app");
    origin_ = git_.root() / "app.git";
    other_ = git_.clone(origin_, "other");
    git_.write(other_, "feature.txt", "feature\n");
    git_.commit_all(other_, "Feature");
    // Pushes other_'s main as "feature", so the Feature commit is also on other_'s own main. A
    // later commit made there and pushed to origin's main brings Feature along. repo_ was made
    // before this push and first learns of the branch by fetching.
    git_.git(other_, {"push", "--quiet", "origin", "HEAD:feature"});
  }

  std::string rev(const fs::path& repo, const std::string& ref) { return git_.rev(repo, ref); }
  // Every checkout of a test logs to the same Recorder, so the events add up and a test that
  // counts them has to count its earlier checkouts too.
  Result<CheckoutOutcome> checkout(const std::string& branch) {
    return checkout_branch_with(process::SystemProcess{}, repo_.string(), branch, log_.sink());
  }
  /// Commits a change to README.md in `repo` and returns the new commit.
  std::string commit(const fs::path& repo, const std::string& text) {
    // The text serves as file content and as commit message. Git drops the final newline from the
    // subject, so a commit made with "mine\n" is expected in `kept` as "mine".
    git_.write(repo, "README.md", text);
    git_.commit_all(repo, text);
    return rev(repo, "HEAD");
  }

  GitFixture git_;
  fs::path repo_, origin_, other_;
  Recorder log_;
};

TEST_F(CheckoutRepo, SwitchesToABranchOfOriginAndTracksIt) {
  auto got = checkout("feature");
  ASSERT_TRUE(got.has_value()) << to_json(got.error()).dump();
  EXPECT_EQ(*got, (CheckoutOutcome{"feature", "main", rev(origin_, "feature"), std::nullopt, {}}));
  EXPECT_EQ(rev(repo_, "HEAD"), rev(origin_, "feature"));
  EXPECT_EQ(git_.git(repo_, {"symbolic-ref", "--short", "HEAD"}), "feature\n");
  // Creating a branch from a remote-tracking ref makes git set that ref as its upstream by
  // default. This shows that the start point is given as origin's ref and not as a bare commit id,
  // which would set none.
  EXPECT_EQ(git_.git(repo_, {"rev-parse", "--abbrev-ref", "feature@{upstream}"}),
            "origin/feature\n");
  EXPECT_TRUE(fs::exists(repo_ / "feature.txt"));
  ASSERT_EQ(log_.events.size(), 1u);
  EXPECT_EQ(log_.events[0], kInfo +
                                " tolvane_lib::checkout message=branch_checkout succeeded "
                                "from_branch=main to_branch=feature head_sha=" +
                                rev(origin_, "feature") + " action=switched");
}

TEST_F(CheckoutRepo, SameBranchMovesToOriginsTipAndRestoresTrackedEdits) {
  std::string tip = commit(other_, "moved on\n");
  git_.git(other_, {"push", "--quiet", "origin", "HEAD:main"});
  // README.md is tracked, so the forced checkout replaces the edit with origin's text.
  // untracked.txt is on no branch, nothing in the target collides with it, and it stays in place.
  git_.write(repo_, "README.md", "edited in the tree\n");
  git_.write(repo_, "untracked.txt", "kept\n");
  auto got = checkout("main");
  ASSERT_TRUE(got.has_value()) << to_json(got.error()).dump();
  EXPECT_EQ(got->from_branch, "main");
  EXPECT_EQ(got->head_sha, tip);
  EXPECT_EQ(tolvane_tests::read_text(repo_ / "README.md"), "moved on\n");
  EXPECT_EQ(tolvane_tests::read_text(repo_ / "untracked.txt"), "kept\n");
}

TEST_F(CheckoutRepo, FromADetachedHead) {
  git_.git(repo_, {"checkout", "--quiet", "--detach"});
  auto got = checkout("main");
  ASSERT_TRUE(got.has_value()) << to_json(got.error()).dump();
  EXPECT_EQ(got->from_branch, std::nullopt);
  ASSERT_EQ(log_.events.size(), 1u);
  EXPECT_NE(log_.events[0].find("from_branch=(detached) to_branch=main"), std::string::npos);
  EXPECT_EQ(git_.git(repo_, {"symbolic-ref", "--short", "HEAD"}), "main\n");
}

TEST_F(CheckoutRepo, ACheckoutIsJudgedByWhereHeadStands) {
  // A post-checkout hook runs once the tree has switched; its failure is worth a warning.
  const fs::path hook = repo_ / ".git" / "hooks" / "post-checkout";
  // Git passes on the exit status of this hook as that of the checkout, although HEAD, index and
  // files have already moved. The two lines on standard error have to arrive in the warning
  // together.
  tolvane_tests::write_text(hook, "#!/bin/sh\necho 'warming the cache' >&2\necho 'cache server unreachable' >&2\nexit 1\n");
  // Git skips a hook that is not executable, and the checkout would then succeed without a
  // warning.
  fs::permissions(hook, fs::perms::owner_all);
  auto got = checkout("feature");
  ASSERT_TRUE(got.has_value()) << to_json(got.error()).dump();
  EXPECT_EQ(got->head_sha, rev(origin_, "feature"));
  ASSERT_TRUE(got->warning.has_value());
  EXPECT_NE(got->warning->find("warming the cache\ncache server unreachable"), std::string::npos) << *got->warning;
  EXPECT_EQ(git_.git(repo_, {"symbolic-ref", "--short", "HEAD"}), "feature\n");
  fs::remove(hook);

  // A checkout that could not switch fails with git's reason, and HEAD stays.
  tolvane_tests::write_text(repo_ / ".git" / "index.lock", "");
  // An index.lock that already exists makes git refuse to write the index, as it would while
  // another git is at work. The switch then fails before HEAD moves, the opposite of the hook
  // above.
  auto locked = checkout("main");
  ASSERT_FALSE(locked.has_value());
  const auto* failure = locked.error().as<AppError::Process>();
  ASSERT_NE(failure, nullptr) << to_json(locked.error()).dump();
  EXPECT_NE(failure->stderr_summary.find("index.lock"), std::string::npos) << failure->stderr_summary;
  EXPECT_EQ(git_.git(repo_, {"symbolic-ref", "--short", "HEAD"}), "feature\n");
  // With the lock gone, the same checkout works.
  fs::remove(repo_ / ".git" / "index.lock");
  auto again = checkout("main");
  ASSERT_TRUE(again.has_value()) << to_json(again.error()).dump();
  EXPECT_EQ(again->warning, std::nullopt);
  EXPECT_EQ(git_.git(repo_, {"symbolic-ref", "--short", "HEAD"}), "main\n");
}

TEST_F(CheckoutRepo, BranchesOnlyTheCloneHasOpenAsTheyAreAndOthersTouchNothing) {
  // Never pushed, and deleted on origin (merged there) after the user committed on it.
  git_.git(repo_, {"branch", "never-pushed"});
  ASSERT_TRUE(checkout("feature").has_value());
  std::string mine = commit(repo_, "saved before the merge\n");
  git_.git(repo_, {"push", "--quiet", "origin", "feature"});
  // The deletion is made from the other clone, so repo_ still has its local branch and a tracking
  // ref that is out of date. The fetch has to discover that the branch is gone.
  git_.git(other_, {"push", "--quiet", "origin", "--delete", "feature"});
  ASSERT_TRUE(checkout("main").has_value());
  git_.write(repo_, "README.md", "work in progress\n");
  std::string head = rev(repo_, "HEAD");
  // German messages must not change what is understood.
  ScopedEnv env;
  // Whether origin lacks the branch is read from git's message, so the checkout has to get the
  // English text whatever language the user has set. The expected error below contains that text
  // literally.
  env.set("LANGUAGE", "de");
  env.set("LC_ALL", "C.UTF-8");

  // Neither origin nor the clone has it: the fetch's failure, and nothing changes.
  auto got = checkout("origin/main");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), AppError::git_fetch("fatal: couldn't find remote ref refs/heads/origin/main"))
      << to_json(got.error()).dump();
  EXPECT_EQ(rev(repo_, "HEAD"), head);
  EXPECT_EQ(git_.git(repo_, {"symbolic-ref", "--short", "HEAD"}), "main\n");
  EXPECT_EQ(tolvane_tests::read_text(repo_ / "README.md"), "work in progress\n");
  // The first two events come from the successful checkouts of feature and main further up; the
  // failed one is at index 2.
  ASSERT_EQ(log_.events.size(), 3u);
  EXPECT_EQ(log_.events[2], kWarn +
                                " tolvane_lib::checkout message=branch_checkout failed "
                                "from_branch=main to_branch=origin/main error_kind=git_fetch");

  const struct {
    const char* branch;
    std::string tip;
  } cases[] = {{"never-pushed", head}, {"feature", mine}};
  for (const auto& c : cases) {
    auto opened = checkout(c.branch);
    ASSERT_TRUE(opened.has_value()) << c.branch << ": " << to_json(opened.error()).dump();
    EXPECT_FALSE(opened->on_origin) << c.branch;
    EXPECT_EQ(opened->head_sha, c.tip) << c.branch;
    EXPECT_EQ(rev(repo_, c.branch), c.tip) << c.branch;
    EXPECT_EQ(git_.git(repo_, {"symbolic-ref", "--short", "HEAD"}), std::string(c.branch) + "\n");
  }
  // The last case opened feature, so README.md has the text committed there. The uncommitted "work
  // in progress" was discarded by the forced switches in between.
  EXPECT_EQ(tolvane_tests::read_text(repo_ / "README.md"), "saved before the merge\n");
  // A branch origin has says so.
  auto main = checkout("main");
  ASSERT_TRUE(main.has_value());
  EXPECT_TRUE(main->on_origin);
}

// A repository renamed on the server: git's first line is the redirect, its reason the last.
TEST_F(CheckoutRepo, AFailedFetchThroughARedirectNamesTheReason) {
  tolvane_tests::LoopbackServer server([](int connection, const std::string& head) {
    std::string answer;
    if (head.find("/acme/app.git/") != std::string::npos) {
      // The request target lies between the first two spaces of the request line. For "GET
      // /acme/app.git/info/refs HTTP/1.1", start is 4 and the target ends before " HTTP", so the
      // redirect keeps the rest of the path and the query.
      const size_t start = head.find(' ') + 1;
      std::string target = head.substr(start, head.find(' ', start) - start);
      // 14 is the length of "/acme/app.git/". The new name has a different length, so this count
      // has to follow the searched text and not the replacement.
      target.replace(target.find("/acme/app.git/"), 14, "/acme/renamed.git/");
      answer = "HTTP/1.1 301 Moved Permanently\r\nLocation: " + target + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    } else {
      // At the new address just main is on offer, so git follows the redirect and then fails to
      // find topic.
      answer = tolvane_tests::advertise_branch("main", std::string(40, 'a'));
    }
    (void)!::write(connection, answer.data(), answer.size());
  });
  ASSERT_TRUE(server.ok());
  git_.git(repo_, {"remote", "set-url", "origin", server.url()});
  auto got = checkout("topic");
  ASSERT_FALSE(got.has_value());
  const auto* fetch = got.error().as<AppError::GitFetch>();
  ASSERT_NE(fetch, nullptr) << to_json(got.error()).dump();
  // Both lines are expected. A check of the first line alone would find the redirect warning and
  // miss that origin lacks the branch.
  EXPECT_EQ(fetch->stderr_text, "warning: redirecting to " + server.base() + "acme/renamed.git/\n"
                                "fatal: couldn't find remote ref refs/heads/topic");
}

TEST_F(CheckoutRepo, UnpushedCommitsAreKeptWhenOriginIsBehind) {
  std::string mine = commit(repo_, "committed here only\n");
  // The commit is to survive, but not the edit on top of it: the local branch is opened with a
  // forced checkout as well, which brings README.md back to the committed text.
  git_.write(repo_, "README.md", "uncommitted\n");
  auto got = checkout("main");
  ASSERT_TRUE(got.has_value()) << to_json(got.error()).dump();
  EXPECT_EQ(got->head_sha, mine);
  EXPECT_EQ(rev(repo_, "main"), mine);
  EXPECT_EQ(tolvane_tests::read_text(repo_ / "README.md"), "committed here only\n");

  // The same from another branch.
  ASSERT_TRUE(checkout("feature").has_value());
  got = checkout("main");
  ASSERT_TRUE(got.has_value()) << to_json(got.error()).dump();
  EXPECT_EQ(got->from_branch, "feature");
  EXPECT_EQ(got->head_sha, mine);
}

// Origin's work is never refused: the user's commits leave the branch but stay in a ref of
// the app's own, and are named.
TEST_F(CheckoutRepo, DivergedBranchOpensOnOriginsTipAndKeepsTheUsersCommits) {
  std::string first = commit(repo_, "mine\n");
  std::string mine = commit(repo_, "mine again\n");
  // Made on the Feature commit in the other clone, so origin's main gains two commits that repo_
  // lacks, while repo_ has two of its own.
  std::string theirs = commit(other_, "theirs\n");
  git_.git(other_, {"push", "--quiet", "origin", "HEAD:main"});
  auto got = checkout("main");
  ASSERT_TRUE(got.has_value()) << to_json(got.error()).dump();
  EXPECT_EQ(got->head_sha, theirs);
  EXPECT_EQ(rev(repo_, "main"), theirs);
  EXPECT_EQ(got->kept, kept_in("main", {{first, "mine"}, {mine, "mine again"}}));
  EXPECT_EQ(rev(repo_, "refs/tolvane/kept/main/" + first), first);
  EXPECT_EQ(rev(repo_, "refs/tolvane/kept/main/" + mine), mine);
  // Opening it again names nothing more.
  got = checkout("main");
  ASSERT_TRUE(got.has_value()) << to_json(got.error()).dump();
  EXPECT_TRUE(got->kept.empty());
}

TEST_F(CheckoutRepo, ABranchOriginRewroteOpensOnItsNewTip) {
  ASSERT_TRUE(checkout("feature").has_value());
  // origin's branch is rebased and force-pushed: the old tip stays on the local branch.
  git_.git(other_, {"checkout", "--quiet", "-B", "feature", "origin/main"});
  std::string rewritten = commit(other_, "feature, rebased\n");
  git_.git(other_, {"push", "--quiet", "--force", "origin", "HEAD:feature"});
  ASSERT_TRUE(checkout("main").has_value());
  auto got = checkout("feature");
  ASSERT_TRUE(got.has_value()) << to_json(got.error()).dump();
  EXPECT_EQ(got->head_sha, rewritten);
  EXPECT_EQ(rev(repo_, "feature"), rewritten);
  EXPECT_EQ(tolvane_tests::read_text(repo_ / "README.md"), "feature, rebased\n");
}

TEST_F(CheckoutRepo, TheUsersCommitsOnABranchOriginRewroteAreKeptAndNamed) {
  ASSERT_TRUE(checkout("feature").has_value());
  const std::string feature = rev(repo_, "feature");
  std::string mine = commit(repo_, "mine\n");
  git_.git(other_, {"checkout", "--quiet", "-B", "feature", "origin/main"});
  std::string rebased = commit(other_, "feature, rebased\n");
  git_.git(other_, {"push", "--quiet", "--force", "origin", "HEAD:feature"});
  // The branch is opened while HEAD is already on it, so the reset moves the checked-out branch
  // itself and not one left earlier.
  auto got = checkout("feature");
  ASSERT_TRUE(got.has_value()) << to_json(got.error()).dump();
  EXPECT_EQ(rev(repo_, "feature"), rebased);
  // Origin's old "Feature" commit is on no branch of origin now: kept as well (the list says
  // whose it is).
  EXPECT_EQ(got->kept, kept_in("feature", {{feature, "Feature"}, {mine, "mine"}}));
}

// A colleague's force-push over a commit the user pushed, a branch origin deleted and pushed
// again (its tracking ref pruned by a Refresh in between), and the same with the clone's
// reflogs expired: the branch opens on origin's tip; every commit leaving it stays in a ref
// and is named, whatever the reflogs remember.
TEST_F(CheckoutRepo, ABranchOriginRewroteOrDeletedAndPushedAgainOpensOnTheNewTip) {
  enum class Move { ForcePushOverMine, DeletedAndPushedAgain, DeletedAndPushedAgainReflogsGone };
  const struct {
    const char* name;
    Move move;
  } cases[] = {
      {"a force-push over the user's pushed commit", Move::ForcePushOverMine},
      {"deleted and pushed again after a Refresh", Move::DeletedAndPushedAgain},
      {"deleted and pushed again, the reflogs expired", Move::DeletedAndPushedAgainReflogsGone},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets its own branch, so the refs and reflogs of one cannot affect what is kept in
    // the next.
    const std::string branch = "pr" + std::to_string(++n);
    git_.git(other_, {"checkout", "--quiet", "-B", branch, "origin/main"});
    const std::string authors = commit(other_, branch + " by the author\n");
    git_.git(other_, {"push", "--quiet", "origin", "HEAD:" + branch});
    ASSERT_TRUE(checkout(branch).has_value()) << c.name;
    if (c.move == Move::ForcePushOverMine) {
      commit(repo_, "mine\n");
      // The push also moves repo_'s tracking ref to the user's commit. From then on origin is
      // known to have had it, and it must still be kept once the force-push drops it.
      git_.git(repo_, {"push", "--quiet", "origin", branch});
    }
    const std::string old_tip = rev(repo_, branch);
    ASSERT_TRUE(checkout("main").has_value()) << c.name;
    if (c.move != Move::ForcePushOverMine) {
      // Pushing an empty source deletes the branch on origin. The Refresh that follows prunes the
      // tracking ref, and git removes a ref's reflog together with the ref.
      git_.git(other_, {"push", "--quiet", "origin", ":" + branch});
      ASSERT_TRUE(branches::fetch_remote_refs_with(process::SystemProcess{}, repo_.string())) << c.name;
    }
    if (c.move == Move::DeletedAndPushedAgainReflogsGone) {
      // With --all this empties the local branch's reflog as well, so no record is left in either
      // reflog that origin once had the old tip.
      git_.git(repo_, {"reflog", "expire", "--expire=now", "--expire-unreachable=now", "--all"});
    }
    git_.git(other_, {"checkout", "--quiet", "-B", branch, "origin/main"});
    const std::string tip = commit(other_, branch + " started over\n");
    git_.git(other_, {"push", "--quiet", "--force", "origin", "HEAD:" + branch});

    auto got = checkout(branch);
    ASSERT_TRUE(got.has_value()) << c.name << ": " << to_json(got.error()).dump();
    EXPECT_EQ(got->head_sha, tip) << c.name;
    EXPECT_EQ(rev(repo_, branch), tip) << c.name;
    // The author's commit leaves the branch in all three cases, since the new history starts again
    // from main. Just the first case has a second commit, the user's, which comes later because it
    // is the child.
    std::vector<std::pair<std::string, std::string>> left = {{authors, branch + " by the author"}};
    if (c.move == Move::ForcePushOverMine) left.push_back({old_tip, "mine"});
    EXPECT_EQ(got->kept, kept_in(branch, left)) << c.name;
    EXPECT_EQ(rev(repo_, "refs/tolvane/kept/" + branch + "/" + old_tip), old_tip) << c.name;
  }
}

// Whether origin's branch was already fetched (the app's Refresh) before the checkout must not
// change what is kept: every commit leaving the branch, named once.
TEST_F(CheckoutRepo, OnlyCommitsOriginNeverHadCountAsTheUsersWithOrWithoutARefresh) {
  enum class Move { Rewritten, Forward };
  const struct {
    const char* name;
    Move move;
    bool mine;
  } moves[] = {
      {"origin rewrote the branch", Move::Rewritten, false},
      {"origin rewrote the branch under a commit of the user's", Move::Rewritten, true},
      {"origin moved on past a commit of the user's", Move::Forward, true},
  };
  int n = 0;
  for (const auto& c : moves) {
    for (bool refresh : {false, true}) {
      const std::string branch = "topic" + std::to_string(++n);
      const std::string what = std::string(c.name) + (refresh ? ", after a refresh" : "");
      git_.git(other_, {"checkout", "--quiet", "-B", branch, "origin/main"});
      const std::string theirs = commit(other_, branch + "\n");
      git_.git(other_, {"push", "--quiet", "origin", "HEAD:" + branch});
      ASSERT_TRUE(checkout(branch).has_value()) << what;
      if (c.mine) commit(repo_, "mine\n");
      const std::string local = rev(repo_, branch);
      ASSERT_TRUE(checkout("main").has_value()) << what;

      // In the forward case this is skipped, so the next commit is built on `theirs` and origin's
      // new tip still contains it.
      if (c.move == Move::Rewritten) git_.git(other_, {"checkout", "--quiet", "-B", branch, "origin/main"});
      const std::string tip = commit(other_, branch + " again\n");
      git_.git(other_, {"push", "--quiet", "--force", "origin", "HEAD:" + branch});
      // After a Refresh the tracking ref already stands on the new tip when the checkout begins.
      // The value read before the fetch then tells nothing about the old one, which has to be
      // found elsewhere.
      if (refresh) {
        ASSERT_TRUE(branches::fetch_remote_refs_with(process::SystemProcess{}, repo_.string()))
            << what;
      }

      // Twice: a later open must not settle on the old tip either, nor name it again.
      for (int open = 0; open < 2; ++open) {
        auto got = checkout(branch);
        ASSERT_TRUE(got.has_value()) << what << ": " << to_json(got.error()).dump();
        EXPECT_EQ(got->head_sha, tip) << what;
        EXPECT_EQ(rev(repo_, branch), tip) << what;
        std::vector<std::pair<std::string, std::string>> left;
        // `theirs` leaves the branch only when origin rewrote it; after a forward move it is an
        // ancestor of the new tip. On the second open nothing is left to name in any case.
        if (open == 0 && c.move == Move::Rewritten) left.push_back({theirs, branch});
        if (open == 0 && c.mine) left.push_back({local, "mine"});
        EXPECT_EQ(got->kept, kept_in(branch, left)) << what;
      }
    }
  }
}

// `git clone` writes no reflog for origin's branches: after a force-push and a Refresh the one
// entry's old value is the tip the clone brought, where the local branch still stands.
TEST_F(CheckoutRepo, ABranchThatExistedAtCloneTimeOpensAfterARewriteAndARefresh) {
  const struct {
    const char* name;
    bool mine;
  } cases[] = {
      {"origin rewrote the branch", false},
      {"origin rewrote the branch under a commit of the user's", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path clone = git_.clone(origin_, "cloned" + std::to_string(++n));
    // The tip the clone brought, which the force-push below drops from origin.
    const std::string brought = rev(origin_, "feature");
    const std::string brought_subject = git_.git(origin_, {"log", "-1", "--format=%s", "feature"});
    auto open = [&](const std::string& branch) {
      return checkout_branch_with(process::SystemProcess{}, clone.string(), branch, log_.sink());
    };
    ASSERT_TRUE(open("feature").has_value()) << c.name;
    if (c.mine) commit(clone, "mine\n");
    const std::string local = rev(clone, "feature");
    git_.git(other_, {"checkout", "--quiet", "-B", "feature", "origin/main"});
    const std::string tip = commit(other_, std::string(c.name) + "\n");
    git_.git(other_, {"push", "--quiet", "--force", "origin", "HEAD:feature"});
    // Moves the clone's tracking ref while the local branch stays on the old tip. This writes the
    // first reflog entry for the ref, and the value that entry replaced is the tip from the clone.
    ASSERT_TRUE(branches::fetch_remote_refs_with(process::SystemProcess{}, clone.string())) << c.name;
    ASSERT_TRUE(open("main").has_value()) << c.name;

    auto got = open("feature");
    ASSERT_TRUE(got.has_value()) << c.name << ": " << to_json(got.error()).dump();
    EXPECT_EQ(got->head_sha, tip) << c.name;
    EXPECT_EQ(rev(clone, "feature"), tip) << c.name;
    // Git ends its output with a newline, which is cut off here because the subjects in `kept`
    // have none.
    std::vector<std::pair<std::string, std::string>> left = {{brought, brought_subject.substr(0, brought_subject.size() - 1)}};
    if (c.mine) left.push_back({local, "mine"});
    EXPECT_EQ(got->kept, kept_in("feature", left)) << c.name;
  }
}

// A tag of the branch's name makes git's short names read "heads/<name>".
TEST_F(CheckoutRepo, ABranchWithATagOfItsNameReportsItsName) {
  // With both a tag and a branch called feature, a shortened name would be ambiguous. Asking for
  // the full ref and removing refs/heads/ gives "feature" either way.
  git_.git(repo_, {"tag", "feature", "main"});
  ASSERT_TRUE(checkout("feature").has_value());
  auto got = checkout("main");
  ASSERT_TRUE(got.has_value()) << to_json(got.error()).dump();
  EXPECT_EQ(got->from_branch, "feature");
  EXPECT_EQ(git_.git(repo_, {"symbolic-ref", "HEAD"}), "refs/heads/main\n");
}

TEST_F(CheckoutRepo, HostileNamesOnOriginNeverRunAnything) {
  const std::string main_before = rev(origin_, "main");
  git_.add_hostile_branches(origin_);
  // Brings the names into the clone as tracking refs, so each refusal below is due to the name and
  // not to a branch that is missing.
  git_.git(repo_, {"fetch", "--quiet", "origin"});
  for (const std::string& name : GitFixture::hostile_branch_names()) {
    auto got = checkout(name);
    ASSERT_FALSE(got.has_value()) << name;
    EXPECT_EQ(got.error(), AppError::unexpected("`" + name + "` is not a valid branch name."));
  }
  // Looks in both repositories for a trace of a command having run. The unchanged main and the
  // empty log complete the check: each name was refused before any fetch.
  EXPECT_FALSE(GitFixture::pwned({repo_, origin_}));
  EXPECT_EQ(rev(origin_, "main"), main_before);
  EXPECT_TRUE(log_.events.empty());
}

}  // namespace
}  // namespace tolvane_lib::checkout
