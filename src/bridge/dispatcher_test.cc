/*
 * Drives Dispatcher from a call's name and JSON arguments to the exact reply text, using a table
 * of fake rows and, for log_event, the real command table. The fake rows decode arguments and pass
 * the gate like real ones, while their bodies echo, fail, throw or park in a Turnstile.
 * BLOCKING_SLOTS is process-wide, so the tests share its permits: each count assumes that earlier
 * tests gave theirs back. Waits for replies and for parked jobs give up after ten seconds, so a
 * lost reply shows up as a failure and not as a hang.
 */
#include "bridge/command_table.h"
#include "bridge/dispatcher.h"
#include "bridge/reply_encoding.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace tolvane_lib::commands {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using nlohmann::ordered_json;

/// A value whose frame cannot be made.
struct Unframeable {};
// Writing this value as JSON works, so a failure in the test can only come from the frame.
void to_json(ordered_json& j, const Unframeable&) { j = 1; }
std::string to_frame(const Unframeable&) { throw std::runtime_error("cannot be framed"); }

// Over the bulk path a value that cannot be framed is a failed reply, as a value that cannot be
// written as JSON is, not an exception out of the reply.
TEST(ToReply, AFrameThatCannotBeMadeIsAFailedReply) {
  // The second argument asks for the framed form, which leads to the throwing to_frame.
  Reply framed = to_reply(Result<Unframeable>(Unframeable{}), true);
  EXPECT_FALSE(framed.ok);
  // A failure is a plain JSON string even when a frame was asked for, so the receiver must not try
  // to read it as one.
  EXPECT_FALSE(framed.framed);
  EXPECT_EQ(framed.body, text_failure("cannot be framed").body);
  // The same value without framing succeeds, which shows that to_frame is not touched on the plain
  // path.
  Reply plain = to_reply(Result<Unframeable>(Unframeable{}), false);
  EXPECT_TRUE(plain.ok);
  EXPECT_EQ(plain.body, "1");
}

struct RepoQuery {
  std::string owner;
  bool include_archived;
  uint32_t limit;
};
// The keys are the wire names, not the member names, and ordered_json keeps them in the order
// listed here. The expected bodies compare whole strings, so reordering the list breaks them.
void to_json(ordered_json& j, const RepoQuery& q) {
  j = ordered_json{{"owner", q.owner}, {"includeArchived", q.include_archived}, {"limit", q.limit}};
}

struct PushResult {
  std::string branch;
  bool upstream_set;
};
void to_json(ordered_json& j, const PushResult& r) {
  j = ordered_json{{"branch", r.branch}, {"upstreamSet", r.upstream_set}};
}

/// A latch that blocked jobs wait on until the test opens it, one job or all at once.
class Turnstile {
 public:
  // Counts the caller as arrived before it blocks, so a test that sees the count knows the job is
  // running and holds its permit. Returns once the latch is open or a token can be taken.
  void pass() {
    std::unique_lock lk(mu_);
    ++arrived_;
    cv_.notify_all();
    cv_.wait(lk, [&] { return tokens_ > 0 || open_; });
    // The token is taken under the same lock that checked it, so one token releases exactly one
    // job. An open latch uses up no tokens.
    if (!open_) --tokens_;
  }
  void let_one_through() {
    std::lock_guard lk(mu_);
    ++tokens_;
    // Jobs and the test thread wait on the same condition variable with different predicates.
    // Waking a single waiter could pick one that cannot proceed, and the wake-up would be lost.
    cv_.notify_all();
  }
  void open() {
    std::lock_guard lk(mu_);
    // The latch stays open, so jobs that arrive later pass without waiting.
    open_ = true;
    cv_.notify_all();
  }
  // Waits until at least n jobs have ever arrived, and returns false after ten seconds. The count
  // never goes down: with twelve jobs parked, letting one through and admitting another makes it
  // 13, not 12.
  bool wait_arrived(int n) {
    std::unique_lock lk(mu_);
    return cv_.wait_for(lk, 10s, [&] { return arrived_ >= n; });
  }
  int arrived() {
    std::lock_guard lk(mu_);
    return arrived_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int arrived_ = 0;
  int tokens_ = 0;
  bool open_ = false;
};

/// Commands shaped like the product's rows, with bodies that only echo or fail on cue.
struct FakeCommands {
  // The counters are atomic because jobs raise them on pool threads while the test reads them on
  // its own.
  std::atomic<int> environment_checks{0};
  std::atomic<int> gated_jobs{0};
  std::string forgotten;
  Turnstile turnstile;

  // The rows capture this object's address, so it must stay in place and outlive any job started
  // from the table.
  std::vector<CommandSpec> table() {
    std::vector<CommandSpec> t;
    t.push_back(through_gate(
        "list_repos_for_owner",
        std::tuple{args::text("owner"), args::boolean("includeArchived"), args::u32("limit")},
        [this](std::string owner, bool archived, uint32_t limit) -> Result<RepoQuery> {
          ++gated_jobs;
          return RepoQuery{owner, archived, limit};
        }));
    t.push_back(through_gate(
        "git_push",
        std::tuple{args::text("repoPath"), args::text("branch"), args::boolean("setUpstream")},
        [this](std::string, std::string branch, bool set_upstream) -> Result<PushResult> {
          ++gated_jobs;
          return PushResult{branch, set_upstream};
        }));
    t.push_back(through_gate(
        "git_create_branch",
        std::tuple{args::text("repoPath"), args::text("branch"), args::optional_text("base")},
        [](std::string, std::string branch, std::optional<std::string> base) -> Result<json> {
          // Plain json sorts its keys, so the reply has base before branch although branch is
          // listed first. The record types above use ordered_json and keep their listed order.
          return json{{"branch", branch}, {"base", base ? json(*base) : json(nullptr)}};
        }));
    t.push_back(through_gate("check_environment", std::tuple<>{}, [this]() -> Result<PushResult> {
      ++environment_checks;
      return PushResult{"env", true};
    }));
    t.push_back(through_gate("fetch_remote_refs", std::tuple{args::text("repoPath")},
                             [](std::string) -> Result<Unit> { return Unit{}; }));
    t.push_back(through_gate(
        "read_locale_at_ref",
        std::tuple{args::text("repoPath"), args::text("localesDir"), args::text("filePath"),
                   args::text("refName")},
        [](std::string, std::string, std::string file, std::string) -> Result<std::optional<std::string>> {
          // One file name yields an empty optional, which must reply null. Any other yields text
          // whose quotes and newline have to be escaped in the reply.
          if (file == "missing.json") return std::optional<std::string>();
          return std::optional<std::string>("{\"a\":1}\n");
        }));
    t.push_back(through_gate("git_rev_parse", std::tuple{args::text("repoPath"), args::text("refName")},
                             [](std::string, std::string ref) -> Result<std::string> {
                               // A structured error: its command, exit code and summary must
                               // arrive as a JSON object, not flattened into a message string.
                               return unexpected(AppError::process("git rev-parse " + ref, 128,
                                                                   "fatal: bad revision"));
                             }));
    t.push_back(on_task("has_ai_key", std::tuple{args::text("provider")},
                        [](const Context& ctx, std::string provider) -> Result<bool> {
                          // Makes the reply false if the context carries the wrong command name,
                          // so the case expecting true also checks the context.
                          if (ctx.command != "has_ai_key") return false;
                          if (provider == "broken") return unexpected(AppError::io("keychain", "locked"));
                          return provider == "gemini";
                        }));
    t.push_back(on_task("read_local_translations_config", std::tuple{args::text("repoPath")},
                        [](const Context&, std::string) -> Result<std::string> {
                          // The byte 0xFF is never valid UTF-8, so the body succeeds and writing
                          // its result fails. It follows four characters, hence index 4 in the
                          // expected message. The space after the escape matters: without it the b
                          // of the next word would be read as another hex digit.
                          return std::string("bad \xff byte");
                        }));
    // The body asks for the application handle, and the fixture's dispatcher has none, so the row
    // must answer with an error without calling it.
    t.push_back(on_task("list_managed_clones", std::tuple<>{},
                        [](AppHandle&) -> Result<Unit> { return Unit{}; }));
    // The body returns nothing, and the row still has to answer, with null.
    t.push_back(on_task("forget", std::tuple{args::text("what")},
                        [this](std::string what) { forgotten = what; }));
    t.push_back(prepared_gate(
        "clone_size_bytes", std::tuple{args::text("owner"), args::text("name")},
        [this](const Context&, std::string owner, std::string) -> Result<BlockingJob<uint64_t>> {
          // Fails while preparing, before any job exists, so the gate is never involved.
          if (owner == "nodata") return unexpected(AppError::io("app data dir", "no home folder"));
          return BlockingJob<uint64_t>([this]() -> Result<uint64_t> {
            ++gated_jobs;
            // Larger than 32 bits can hold, so a narrowed result would change the digits in the
            // reply.
            return uint64_t{12345678901};
          });
        }));
    // Echoes n so that a test can match each reply to its own call after the jobs have been parked
    // together.
    t.push_back(through_gate("slow_job", std::tuple{args::u32("n")},
                             [this](uint32_t n) -> Result<uint32_t> {
                               turnstile.pass();
                               return n;
                             }));
    t.push_back(through_gate("throwing_job", std::tuple{args::text("what")},
                             [](std::string what) -> Result<Unit> {
                               if (what == "std") throw std::runtime_error("boom");
                               // An int is not a std::exception, so this takes the catch-all
                               // branch, where there is no message to pass on.
                               throw 42;
                             }));
    return t;
  }
};

/// A reply that a test can wait for.
class Pending {
 public:
  // Each handle shares the promise, so an answer may arrive after this object is gone. A second
  // answer would throw, since a promise can be set only once.
  ReplyHandle handle() {
    return [state = state_](Reply r) { state->set_value(std::move(r)); };
  }
  Reply get() {
    if (future_.wait_for(10s) != std::future_status::ready) return Reply{false, "<no reply>"};
    return future_.get();
  }
  // A wait of zero only polls, so a test can check that nothing has been answered yet without
  // blocking.
  bool ready_now() const { return future_.wait_for(0s) == std::future_status::ready; }

 private:
  // Must be declared before future_, whose initializer takes the future from this promise.
  std::shared_ptr<std::promise<Reply>> state_ = std::make_shared<std::promise<Reply>>();
  std::shared_future<Reply> future_ = state_->get_future().share();
};

class DispatchTest : public ::testing::Test {
 protected:
  /// Dispatches one call and waits for its reply; nullopt when the name was not handled.
  std::optional<Reply> call(const std::string& name, const std::string& args_text) {
    auto state = std::make_shared<std::promise<Reply>>();
    auto future = state->get_future();
    // The text must be valid JSON, because parse throws otherwise. Malformed calls in these tests
    // are therefore well-formed JSON with the wrong content.
    bool handled = dispatcher_.dispatch(name, json::parse(args_text),
                                        [state](Reply r) { state->set_value(std::move(r)); });
    if (!handled) return std::nullopt;
    // A missing reply becomes a recognizable body, so the comparison fails with a label and the
    // run goes on.
    if (future.wait_for(10s) != std::future_status::ready) return Reply{false, "<no reply>"};
    return future.get();
  }

  /// Takes every permit of the gate so that gated jobs must wait.
  std::vector<runtime::Permit> hold_all_slots() {
    // The permits are kept in the vector because a dropped permit goes back to the gate. The
    // caller must hold on to the result for as long as the gate is to stay shut.
    std::vector<runtime::Permit> held;
    while (auto p = BLOCKING_SLOTS.try_acquire()) held.push_back(std::move(*p));
    return held;
  }

  // Declared first so that it exists when table() is called and is destroyed last, after the
  // dispatcher and the runtime whose jobs point into it.
  FakeCommands fakes_;
  runtime::Runtime rt_{runtime::Runtime::Options{.workers = 4}};
  Dispatcher dispatcher_{fakes_.table(), rt_, nullptr};
};

// One call and its expected outcome. The body is the exact reply text, or null in the test that
// checks only for failure.
struct ReplyCase {
  const char* label;
  const char* name;
  const char* args;
  bool ok;
  const char* body;
};

TEST_F(DispatchTest, RepliesForWellFormedAndMalformedCalls) {
  // The bodies are compared byte for byte, so they pin key order, escaping and wording. The limit
  // cases sit around the range of uint32_t: 0 is accepted, while -1 and 4294967296, one above the
  // largest value, are refused. When several arguments are missing, the error names the first in
  // the row's order, not in the JSON.
  const ReplyCase cases[] = {
      {"record fields in declared order", "list_repos_for_owner",
       R"({"owner":"acme","includeArchived":false,"limit":50})", true,
       R"({"owner":"acme","includeArchived":false,"limit":50})"},
      {"unread members ignored", "list_repos_for_owner",
       R"({"owner":"acme","includeArchived":true,"limit":0,"repoPath":"/x","other":[1]})", true,
       R"({"owner":"acme","includeArchived":true,"limit":0})"},
      {"limit -1", "list_repos_for_owner", R"({"owner":"a","includeArchived":false,"limit":-1})",
       false,
       R"("invalid args `limit` for command `list_repos_for_owner`: invalid value: integer `-1`, expected an unsigned 32-bit integer")"},
      {"limit 1.5", "list_repos_for_owner", R"({"owner":"a","includeArchived":false,"limit":1.5})",
       false,
       R"("invalid args `limit` for command `list_repos_for_owner`: invalid type: floating point `1.5`, expected an unsigned 32-bit integer")"},
      {"limit 2^32", "list_repos_for_owner",
       R"({"owner":"a","includeArchived":false,"limit":4294967296})", false,
       R"("invalid args `limit` for command `list_repos_for_owner`: invalid value: integer `4294967296`, expected an unsigned 32-bit integer")"},
      {"two required missing: first in table order", "list_repos_for_owner", R"({"limit":3})", false,
       R"("invalid args `owner` for command `list_repos_for_owner`: command list_repos_for_owner missing required key owner")"},
      {"setUpstream as string", "git_push", R"({"repoPath":"/r","branch":"b","setUpstream":"true"})",
       false,
       R"("invalid args `setUpstream` for command `git_push`: invalid type: string \"true\", expected a boolean")"},
      {"push", "git_push", R"({"repoPath":"/r","branch":"b","setUpstream":true})", true,
       R"({"branch":"b","upstreamSet":true})"},
      {"base missing", "git_create_branch", R"({"repoPath":"/r","branch":"b"})", true,
       R"({"base":null,"branch":"b"})"},
      {"base null", "git_create_branch", R"({"repoPath":"/r","branch":"b","base":null})", true,
       R"({"base":null,"branch":"b"})"},
      {"base given", "git_create_branch", R"({"repoPath":"/r","branch":"b","base":"main"})", true,
       R"({"base":"main","branch":"b"})"},
      {"no result replies null", "fetch_remote_refs", R"({"repoPath":"/r"})", true, "null"},
      {"optional text none", "read_locale_at_ref",
       R"({"repoPath":"/r","localesDir":"l","filePath":"missing.json","refName":"main"})", true,
       "null"},
      {"optional text some", "read_locale_at_ref",
       R"({"repoPath":"/r","localesDir":"l","filePath":"en.json","refName":"main"})", true,
       R"("{\"a\":1}\n")"},
      {"job error passes through", "git_rev_parse", R"({"repoPath":"/r","refName":"nope"})", false,
       R"({"command":"git rev-parse nope","exit_code":128,"kind":"process","stderr_summary":"fatal: bad revision"})"},
      {"task row true", "has_ai_key", R"({"provider":"gemini"})", true, "true"},
      {"task row false", "has_ai_key", R"({"provider":"openai"})", true, "false"},
      {"task row error", "has_ai_key", R"({"provider":"broken"})", false,
       R"({"kind":"io","message":"locked","path":"keychain"})"},
      {"result that cannot be written", "read_local_translations_config", R"({"repoPath":"/r"})",
       false,
       R"("[json.exception.type_error.316] invalid UTF-8 byte at index 4: 0xFF")"},
      {"body on the application handle without one", "list_managed_clones", "{}", false,
       R"({"kind":"unexpected","message":"no application handle"})"},
      {"body without a result", "forget", R"({"what":"x"})", true, "null"},
      {"prepared gate", "clone_size_bytes", R"({"owner":"acme","name":"site"})", true,
       "12345678901"},
      {"preparation fails", "clone_size_bytes", R"({"owner":"nodata","name":"site"})", false,
       R"({"kind":"io","message":"no home folder","path":"app data dir"})"},
      {"throwing job", "throwing_job", R"({"what":"std"})", false,
       R"({"kind":"unexpected","message":"background task join failed: boom"})"},
      {"throwing a non-exception", "throwing_job", R"({"what":"int"})", false,
       R"({"kind":"unexpected","message":"background task join failed: the job ended with an exception of unknown type"})"},
  };
  for (const ReplyCase& c : cases) {
    std::optional<Reply> r = call(c.name, c.args);
    ASSERT_TRUE(r.has_value()) << c.label;
    EXPECT_EQ(r->ok, c.ok) << c.label << ": " << r->body;
    EXPECT_EQ(r->body, c.body) << c.label;
  }
  // No waiting is needed here: a permit is released before the reply is sent, so after the last
  // reply all of them are back, even from the jobs that threw.
  EXPECT_EQ(BLOCKING_SLOTS.available(), BLOCKING_SLOT_COUNT);
}

TEST_F(DispatchTest, UnknownNamesAreNotHandled) {
  // Near misses in case, spacing and punctuation, plus the empty name. Matching is on the whole
  // name with no trimming or folding.
  const char* names[] = {"Git_push", "GIT_PUSH", "git_push ", " git_push", "git-push", "", "plugin:store|get"};
  for (const char* name : names) {
    EXPECT_FALSE(call(name, "{}").has_value()) << '"' << name << '"';
  }
  struct NotFound {
    std::string name;
    const char* body;
  };
  // The first text has two spaces before "not": one belongs to the name and one to the message.
  // The last shows that quotes in a name are escaped.
  const NotFound texts[] = {
      {"git_push ", R"("Command git_push  not found")"},
      {"Git_Push", R"("Command Git_Push not found")"},
      {"say \"hi\"", R"("Command say \"hi\" not found")"},
  };
  for (const NotFound& t : texts) EXPECT_EQ(not_found_reply(t.name), t.body);
}

TEST_F(DispatchTest, NoArgumentCommandsIgnoreTheArgumentObject) {
  // None of these shapes may cause an error, not even an array or a string, because the dispatcher
  // replaces the arguments of such a row with null.
  const char* objects[] = {"{}", "null", "[1,2]", R"({"repoPath":5})", "\"x\""};
  for (const char* args : objects) {
    std::optional<Reply> r = call("check_environment", args);
    ASSERT_TRUE(r.has_value()) << args;
    EXPECT_TRUE(r->ok) << args;
    EXPECT_EQ(r->body, R"({"branch":"env","upstreamSet":true})") << args;
  }
  // Five calls must mean five runs. The job counts before it replies, so the total is final once
  // the last reply is in.
  EXPECT_EQ(fakes_.environment_checks.load(), static_cast<int>(std::size(objects)));
}

TEST_F(DispatchTest, TaskRowsReturnBeforeTheirWorkRuns) {
  Pending pending;
  ASSERT_TRUE(dispatcher_.dispatch("slow_job", json{{"n", 1}}, pending.handle()));
  // The latch is still shut, so a reply here would mean that the job had been skipped. Reaching
  // this line at all shows that dispatch did not wait for the job.
  EXPECT_FALSE(pending.ready_now());  // the job is parked in the turnstile
  ASSERT_TRUE(fakes_.turnstile.wait_arrived(1));
  fakes_.turnstile.open();
  Reply r = pending.get();
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.body, "1");
}

TEST_F(DispatchTest, FailuresBeforeTheGateNeverTakeAPermit) {
  std::vector<runtime::Permit> held = hold_all_slots();
  ASSERT_EQ(BLOCKING_SLOTS.available(), 0u);
  // With no permit to be had, these replies can only arrive if no permit was asked for.
  const ReplyCase cases[] = {
      {"bad limit", "list_repos_for_owner", R"({"owner":"a","includeArchived":false,"limit":-1})",
       false, nullptr},
      {"missing key", "git_push", R"({"repoPath":"/r"})", false, nullptr},
      {"failed preparation", "clone_size_bytes", R"({"owner":"nodata","name":"x"})", false, nullptr},
  };
  for (const ReplyCase& c : cases) {
    std::optional<Reply> r = call(c.name, c.args);
    ASSERT_TRUE(r.has_value()) << c.label;
    EXPECT_FALSE(r->ok) << c.label;
    EXPECT_NE(r->body, "<no reply>") << c.label;
    // Nothing may be queued at the gate either. A row that asked for a permit would stay in the
    // queue, because this test holds them all.
    EXPECT_EQ(BLOCKING_SLOTS.waiting(), 0u) << c.label;
  }
  EXPECT_EQ(fakes_.gated_jobs.load(), 0);
}

TEST_F(DispatchTest, AThirteenthCallWaitsForOneOfTwelveToEnd) {
  // Each element is default-constructed and so has its own promise. Filling the vector with copies
  // of one Pending would make them share a single promise.
  std::vector<Pending> pending(13);
  for (uint32_t i = 0; i < 12; ++i) {
    ASSERT_TRUE(dispatcher_.dispatch("slow_job", json{{"n", i}}, pending[i].handle()));
  }
  // Twelve arrivals mean that every permit is in use by a parked job, which is the state the next
  // call has to meet.
  ASSERT_TRUE(fakes_.turnstile.wait_arrived(12));
  EXPECT_EQ(BLOCKING_SLOTS.available(), 0u);

  ASSERT_TRUE(dispatcher_.dispatch("slow_job", json{{"n", 12}}, pending[12].handle()));
  auto deadline = std::chrono::steady_clock::now() + 10s;
  // The call reaches the gate from its own task, some time after dispatch has returned, so the
  // waiter has to be polled for.
  while (BLOCKING_SLOTS.waiting() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(BLOCKING_SLOTS.waiting(), 1u);
  // The thirteenth job is queued and has not started, so the count has not moved.
  EXPECT_EQ(fakes_.turnstile.arrived(), 12);

  // One job ends and its permit passes to the waiter: arrivals go from 12 to 13, the queue
  // empties, and no permit is left over.
  fakes_.turnstile.let_one_through();
  ASSERT_TRUE(fakes_.turnstile.wait_arrived(13));
  EXPECT_EQ(BLOCKING_SLOTS.waiting(), 0u);
  EXPECT_EQ(BLOCKING_SLOTS.available(), 0u);

  fakes_.turnstile.open();
  for (uint32_t i = 0; i < 13; ++i) {
    // Each reply carries the n of its own call, so a mix-up between calls would show here.
    Reply r = pending[i].get();
    EXPECT_TRUE(r.ok) << i;
    EXPECT_EQ(r.body, std::to_string(i));
  }
  EXPECT_EQ(BLOCKING_SLOTS.available(), BLOCKING_SLOT_COUNT);
}

TEST_F(DispatchTest, GateServesWaitersInArrivalOrderAndSurvivesThrowingJobs) {
  std::vector<runtime::Permit> held = hold_all_slots();
  std::mutex mu;
  std::vector<int> started;
  std::vector<std::string> outcomes(6);
  std::atomic<int> done{0};
  // Jobs 1 and 4 throw; each waiter must still start in turn once the permit comes back.
  for (int i = 0; i < 6; ++i) {
    // Called straight from the test thread so that the jobs queue in loop order. Sent through
    // dispatch, they would reach the gate from separate tasks in no fixed order.
    run_blocking(
        rt_.handle(),
        [&, i]() -> Result<int> {
          {
            std::lock_guard lk(mu);
            // Recorded when the job starts, before it can throw, so jobs 1 and 4 appear in the
            // order as well.
            started.push_back(i);
          }
          if (i == 1 || i == 4) throw std::runtime_error("job " + std::to_string(i));
          return i;
        },
        [&, i](Result<int> r) {
          outcomes[i] = r ? std::to_string(*r) : into_ipc_error(r.error());
          // Raised only after the outcome is stored, so once the test reads 6 here, all six
          // outcomes are in place.
          ++done;
        });
  }
  // All six are already queued when the loop ends, since no permit was free to start any of them.
  EXPECT_EQ(BLOCKING_SLOTS.waiting(), 6u);
  held.pop_back();  // one permit circulates, so the jobs run strictly one after another
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (done < 6 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(done.load(), 6);
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(outcomes[0], "0");
  EXPECT_EQ(outcomes[1], R"({"kind":"unexpected","message":"background task join failed: job 1"})");
  EXPECT_EQ(outcomes[4], R"({"kind":"unexpected","message":"background task join failed: job 4"})");
  EXPECT_EQ(outcomes[5], "5");
  // Eleven of the twelve permits are still held here, so only the circulating one is free, and
  // neither throwing job has lost it.
  EXPECT_EQ(BLOCKING_SLOTS.available(), 1u);
}

TEST_F(DispatchTest, ThePermitIsBackBeforeTheContinuationRuns) {
  std::promise<std::size_t> seen;
  // The job throws, so this covers the failure path too. The count is read inside the
  // continuation: if the permit were released afterwards, it would be 11 and not 12.
  run_blocking(
      rt_.handle(), []() -> Result<Unit> { throw std::runtime_error("x"); },
      [&](Result<Unit>) { seen.set_value(BLOCKING_SLOTS.available()); });
  auto f = seen.get_future();
  ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(f.get(), BLOCKING_SLOT_COUNT);
}

class LogEventTest : public ::testing::Test {
 protected:
  runtime::Runtime rt_{runtime::Runtime::Options{.workers = 1}};
  // Uses the real command table, so these tests check the argument rules and replies of the actual
  // log_event row.
  Dispatcher dispatcher_{command_table(), rt_, nullptr};
};

TEST_F(LogEventTest, RunsInsideDispatchAndRefusesBadArguments) {
  // The prefix opens the quotes of the JSON string and each ending below closes them, so the
  // joined texts are complete reply bodies.
  const std::string level_prefix = R"("invalid args `level` for command `log_event`: )";
  const std::string variants = ", expected one of `trace`, `debug`, `info`, `warn`, `error`\"";
  const std::string fatal = level_prefix + "unknown variant `fatal`" + variants;
  const std::string upper = level_prefix + "unknown variant `INFO`" + variants;
  const std::string number = level_prefix + R"(invalid type: integer `3`, expected a log level name")";
  const std::string two = level_prefix +
                          R"(invalid value: map with 2 members, expected a map with a single key naming a log level")";
  const std::string valued = level_prefix + R"(invalid type: string \"x\", expected unit variant `error`")";
  // Some rows point into the strings built above, which must therefore outlive this table. With an
  // empty object both arguments are missing, and the error names level because it is decoded
  // first.
  const ReplyCase cases[] = {
      {"fields null", "log_event", R"({"level":"warn","message":"x","fields":null})", true, "null"},
      {"fields missing", "log_event", R"({"level":"warn","message":"x"})", true, "null"},
      {"fields object", "log_event", R"({"level":"info","message":"x","fields":{"b":1,"a":2}})", true,
       "null"},
      {"unit-variant level", "log_event", R"({"level":{"error":null},"message":"x"})", true, "null"},
      {"level fatal", "log_event", R"({"level":"fatal","message":"x"})", false, fatal.c_str()},
      {"level upper case", "log_event", R"({"level":"INFO","message":"x"})", false, upper.c_str()},
      {"level number", "log_event", R"({"level":3,"message":"x"})", false, number.c_str()},
      {"level object with two members", "log_event",
       R"({"level":{"error":null,"info":null},"message":"x"})", false, two.c_str()},
      {"level object with a value", "log_event", R"({"level":{"error":"x"},"message":"x"})", false,
       valued.c_str()},
      {"level missing before message", "log_event", R"({})", false,
       R"("invalid args `level` for command `log_event`: command log_event missing required key level")"},
      {"message missing", "log_event", R"({"level":"info"})", false,
       R"("invalid args `message` for command `log_event`: command log_event missing required key message")"},
  };
  for (const ReplyCase& c : cases) {
    std::optional<Reply> got;
    // Capturing a local by reference works because the answer is given before dispatch returns.
    ASSERT_TRUE(dispatcher_.dispatch(c.name, json::parse(c.args), [&](Reply r) { got = std::move(r); }))
        << c.label;
    // Given synchronously: the main-thread row has answered before dispatch returns.
    ASSERT_TRUE(got.has_value()) << c.label;
    EXPECT_EQ(got->ok, c.ok) << c.label;
    EXPECT_EQ(got->body, c.body) << c.label;
  }
}

TEST_F(LogEventTest, LogEventIsTheOneCommandOnTheMainThread) {
  std::vector<CommandSpec> table = command_table();
  for (const CommandSpec& spec : table) {
    // Comparing the two conditions checks both directions: log_event must run on the main thread,
    // and no other row may.
    EXPECT_EQ(spec.runs == Runs::Main, spec.name == "log_event") << spec.name;
  }
  std::optional<Reply> got;
  EXPECT_FALSE(dispatcher_.dispatch("Log_event", json::object(), [&](Reply r) { got = r; }));
  // An unmatched name must leave the reply uncalled, because the caller is the one that fails such
  // a call.
  EXPECT_FALSE(got.has_value());
}

}  // namespace
}  // namespace tolvane_lib::commands
