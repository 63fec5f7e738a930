/*
 * Checks the suggestion side of the Gemini provider and the HTTP client beneath it. The first
 * tests feed statuses, bodies and host names straight to the parsing functions. The rest start a
 * fake server, queue an answer or let it answer by itself, make a call, and then compare both the
 * result and the requests the server recorded. They also cover limits, redirects, connection reuse
 * across clients and threads, and the splitting of a streamed body into lines. An answer has to be
 * queued before its call unless the server is set to automatic.
 */
#include "ai/gemini.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ai/live_http_client.h"
#include "support/error_message.h"
#include "support/fake_gemini.h"
#include "support/temp_dir.h"

namespace tolvane_lib::ai::gemini {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using tolvane_tests::FakeAnswer;
using tolvane_tests::FakeGemini;
using tolvane_tests::unexpected_message;

// The source text matters to the tests with an automatic server, which answers "fake: " followed
// by that text.
provider::SuggestRequest hello() {
  provider::SuggestRequest r;
  r.provider = "gemini";
  r.source_lang = "en";
  r.target_lang = "fr";
  r.source_text = "Hello";
  r.key_path = "greeting";
  r.namespace_ = "common";
  return r;
}

// Sends the body as one chunk without delay; tests that need headers or latency set them on the
// result.
FakeAnswer answer(int status, std::string body) {
  FakeAnswer a;
  a.status = status;
  a.chunks.push_back({std::move(body), {}});
  return a;
}

// Maps a status and the service's own message to the text shown to the user.
TEST(GeminiErrors, StatusAndServiceMessage) {
  struct Case {
    int status;
    std::string body;
    std::string expected;
  };
  // The message matters mainly for 400: one about the API key gives the key error whatever its
  // letter case, another is trimmed and quoted, and a blank one falls back to the general text.
  // For 401, 403, 429 and the 5xx statuses the wording is fixed, so "quota" and "overloaded" do
  // not show up.
  const std::vector<Case> cases = {
      {400, R"({"error":{"message":"API key not valid. Please pass a valid API key."}})",
       "Invalid API key. Update it in Settings."},
      {400, R"({"error":{"message":"Api Key EXPIRED"}})", "Invalid API key. Update it in Settings."},
      {400, R"({"error":{"message":"  Bad field  "}})", "Gemini rejected the request (HTTP 400): Bad field"},
      {400, R"({"error":{"message":"   "}})", "Gemini returned an unexpected response (HTTP 400)."},
      {404, "not json", "Gemini returned an unexpected response (HTTP 404)."},
      {401, R"({"error":{"message":"whatever"}})", "Invalid API key. Update it in Settings."},
      {403, "", "Invalid API key. Update it in Settings."},
      {429, R"({"error":{"message":"quota"}})", "AI rate limit reached. Try again in a moment."},
      {500, "", "Gemini service error. Try again."},
      {503, R"({"error":{"message":"overloaded"}})", "Gemini service error. Try again."},
      {302, "", "Gemini returned an unexpected response (HTTP 302)."},
      {418, R"({"error":"flat"})", "Gemini returned an unexpected response (HTTP 418)."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unexpected_message(error_for_status_with_body(static_cast<std::uint16_t>(c.status), c.body)),
              c.expected)
        << c.status << " " << c.body;
  }
}

// The text comes back untrimmed; surrounding blanks are removed later, in suggest(). An unreadable
// body and a body without text give the same empty result.
TEST(GeminiAnswers, FirstPartText) {
  struct Case {
    std::string body;
    std::optional<std::string> text;
  };
  // A wrong type, such as the number 1 for text, counts as no text. The member x repeated under
  // "usage" does no harm, because that record is not one the reader knows.
  const std::vector<Case> cases = {
      {FakeGemini::text_body("  Bonjour\n"), "  Bonjour\n"},
      {R"({"candidates":[]})", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"candidates":[{"content":{"parts":[{}]}}]})", std::nullopt},
      {R"({"candidates":[{"content":{"parts":[{"text":1}]}}]})", std::nullopt},
      {R"({"candidates":[{"content":{"parts":[{"text":"a"}]}}],"usage":{"x":1,"x":2}})", "a"},
      // A repeated member of a known record makes the answer unreadable.
      {R"({"candidates":[{"content":{"parts":[{"text":"a","text":"b"}]}}]})", std::nullopt},
      {R"({"candidates":[{"content":{"parts":[{"text":"a"}]},"content":{}}]})", std::nullopt},
      {R"({"candidates":[{"content":{"parts":[{"text":"a"}]}}]} trailing)", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(first_part_text(c.body), c.text) << c.body;
}

// The model may wrap its JSON list in a Markdown fence, which has to come off before the list is
// parsed.
TEST(GeminiAnswers, BatchFences) {
  struct Case {
    std::string text;
    std::optional<std::vector<std::string>> texts;
  };
  // The opening fence may be bare or say "json" in lower case; "JSON" and "js" are refused. More
  // than three closing backticks are accepted. Items are trimmed, and a single item that is not a
  // string fails the whole list rather than being skipped.
  const std::vector<Case> cases = {
      {"```json\n[\"a\", \" b \"]\n```", std::vector<std::string>{"a", "b"}},
      {"[\"a\", \" b \"]", std::vector<std::string>{"a", "b"}},
      {"```\n[\"a\"]\n``````", std::vector<std::string>{"a"}},
      {"```JSON\n[\"a\"]\n```", std::nullopt},
      {"```js\n[\"a\"]\n```", std::nullopt},
      {"[\"a\", 1]", std::nullopt},
      {"{\"a\": 1}", std::nullopt},
      {"[\"a\", \"b\", \"c\"]", std::vector<std::string>{"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    // The function gets only the body, so it cannot compare the number of texts with the number of
    // items asked for; three texts come back as three.
    auto r = parse_batch_success(FakeGemini::text_body(c.text));
    if (c.texts) {
      ASSERT_TRUE(r) << c.text;
      EXPECT_EQ(*r, *c.texts);
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(unexpected_message(r.error()), "Gemini returned an unexpected response.");
    }
  }
}

// A host is a name or address with an optional port, and nothing else that could change the URL it
// becomes part of.
TEST(GeminiSettings, HostValues) {
  for (const char* good : {"localhost", "127.0.0.1:8443", "example.test", "a-b.c:1"}) {
    EXPECT_TRUE(valid_host(good)) << good;
  }
  // Ports 0 and 70000 lie outside 1 to 65535. The others carry a scheme, path, query or blank,
  // leave out the port after the colon, or start with a hyphen.
  for (const char* bad : {"", "http://x", "x/y", "x:0", "x:70000", "x:", "x?key=1", "a b", "-x"}) {
    EXPECT_FALSE(valid_host(bad)) << bad;
  }
}

class LiveClientTest : public ::testing::Test {
 protected:
  // Hands back a provider that owns a new client, so a test can choose its limits per call. The
  // client gets the fake server's CA file in order to accept its certificate.
  GeminiProvider provider(HttpLimits limits = {}) {
    return GeminiProvider(std::make_unique<LiveHttpClient>(fake_.ca_file().string(), limits),
                          fake_.host());
  }
  FakeGemini fake_;
};

// Follows one suggestion both ways: what the server received and what the caller gets.
TEST_F(LiveClientTest, SuggestSendsTheKeyInAHeaderAndTrimsTheAnswer) {
  fake_.push(answer(200, FakeGemini::text_body("  Bonjour\n")));
  auto gemini = provider();
  // The key holds &, a blank and #, which would need escaping in a URL; the header must carry them
  // unchanged.
  auto text = gemini.suggest("k&y #1", hello());
  ASSERT_TRUE(text) << unexpected_message(text.error());
  EXPECT_EQ(*text, "Bonjour");
  auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/v1beta/models/gemini-flash-latest:generateContent");
  // An empty query shows that the key is not repeated in the URL.
  EXPECT_EQ(requests[0].query, "");
  EXPECT_EQ(requests[0].headers["x-goog-api-key"], "k&y #1");
  EXPECT_EQ(requests[0].headers["content-type"], "application/json");
  json body = json::parse(requests[0].body);
  EXPECT_EQ(body["generationConfig"], (json{{"temperature", 0.2}}));
  EXPECT_EQ(body["contents"][0]["role"], "user");
  // Without a system prompt the member is left out, not sent empty.
  EXPECT_FALSE(body.contains("systemInstruction"));
}

// Repeats the main error texts through a real connection, to show that status and body reach the
// mapping intact.
TEST_F(LiveClientTest, StatusTable) {
  struct Case {
    int status;
    std::string body;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {401, "{}", "Invalid API key. Update it in Settings."},
      {429, "{}", "AI rate limit reached. Try again in a moment."},
      {503, "", "Gemini service error. Try again."},
      {400, R"({"error":{"message":"bad"}})", "Gemini rejected the request (HTTP 400): bad"},
      {200, R"({"candidates":[]})", "Gemini returned an unexpected response."},
      {200, "not json", "Gemini returned an unexpected response."},
  };
  // One provider serves all cases, so a failed answer must not disturb the call after it.
  auto gemini = provider();
  for (const Case& c : cases) {
    fake_.push(answer(c.status, c.body));
    auto r = gemini.suggest("k", hello());
    ASSERT_FALSE(r) << c.status;
    EXPECT_EQ(unexpected_message(r.error()), c.expected) << c.status;
  }
}

// Following the redirect would hand the request to a host that the settings do not name, so the
// 302 itself becomes the error.
TEST_F(LiveClientTest, ARedirectIsNotFollowed) {
  // A second server that records requests, which lets the test see whether anything arrived at the
  // new location.
  FakeGemini elsewhere;
  FakeAnswer redirect = answer(302, "");
  redirect.headers = {{"Location", "https://" + elsewhere.host() + "/steal"}};
  fake_.push(redirect);
  auto r = provider().suggest("k", hello());
  ASSERT_FALSE(r);
  EXPECT_EQ(unexpected_message(r.error()), "Gemini returned an unexpected response (HTTP 302).");
  EXPECT_TRUE(elsewhere.requests().empty());
}

// Three different causes, a certificate from an unknown authority, a refused connection and a
// timeout, end in the same message.
TEST_F(LiveClientTest, UnreachableCases) {
  tolvane_tests::TempDir dir;
  const auto other_ca = dir.path() / "other.pem";
  tolvane_tests::write_text(other_ca, FakeGemini::unrelated_ca_pem());
  {
    GeminiProvider gemini(std::make_unique<LiveHttpClient>(other_ca.string()), fake_.host());
    auto r = gemini.suggest("k", hello());
    ASSERT_FALSE(r);
    EXPECT_EQ(unexpected_message(r.error()), "Couldn't reach Gemini.");
  }
  // Has to stand before the last block, in which a request does reach this server.
  EXPECT_TRUE(fake_.requests().empty()) << "no request reaches a server the client does not trust";
  {
    std::string refused_host;
    {
      // The inner scope ends the server but keeps its address, so the next call goes to a port
      // where nobody listens.
      FakeGemini gone;
      refused_host = gone.host();
    }
    GeminiProvider gemini(std::make_unique<LiveHttpClient>(fake_.ca_file().string()), refused_host);
    auto r = gemini.suggest("k", hello());
    ASSERT_FALSE(r);
    EXPECT_EQ(unexpected_message(r.error()), "Couldn't reach Gemini.");
  }
  {
    FakeAnswer slow = answer(200, FakeGemini::text_body("late"));
    // 1500ms of latency is well past the 300ms allowed for the whole call.
    slow.latency = 1500ms;
    fake_.push(slow);
    auto r = provider(HttpLimits{.total = 300ms}).suggest("k", hello());
    ASSERT_FALSE(r);
    EXPECT_EQ(unexpected_message(r.error()), "Couldn't reach Gemini.");
  }
}

// The text alone is 4096 bytes against a limit of 1024. The server was reached, so the error
// speaks of an unexpected response and not of a failed connection.
TEST_F(LiveClientTest, AnOversizedAnswerIsUnexpected) {
  fake_.push(answer(200, FakeGemini::text_body(std::string(4096, 'x'))));
  auto r = provider(HttpLimits{.max_body = 1024}).suggest("k", hello());
  ASSERT_FALSE(r);
  EXPECT_EQ(unexpected_message(r.error()), "Gemini returned an unexpected response.");
}

// Although the request asks for JSON, the answer here is fenced, and the call has to cope with
// that.
TEST_F(LiveClientTest, BatchBodyAndAnswer) {
  fake_.push(answer(200, FakeGemini::text_body("```json\n[\"a\", \" b \"]\n```")));
  // In this fixture provider is also a method, but a name before :: is looked up among namespaces
  // and types only, so this finds the namespace.
  provider::BatchSuggestRequest request;
  request.provider = "gemini";
  request.source_lang = "en";
  request.target_lang = "de";
  request.system_prompt = "Be brief.";
  request.items = {{"One", std::nullopt, "one", "common", std::nullopt},
                   {"Two", std::nullopt, "two", "common", std::nullopt}};
  auto r = provider().suggest_batch("k", request);
  ASSERT_TRUE(r) << unexpected_message(r.error());
  EXPECT_EQ(*r, (std::vector<std::string>{"a", "b"}));
  json body = json::parse(fake_.requests().at(0).body);
  // The response schema asks for an array of strings, with the type names in upper case.
  EXPECT_EQ(body["generationConfig"],
            (json{{"responseMimeType", "application/json"},
                  {"responseSchema", {{"items", {{"type", "STRING"}}}, {"type", "ARRAY"}}},
                  {"temperature", 0.2}}));
  // The prompt is sent as it is, without the self-description that a chat adds.
  EXPECT_EQ(body["systemInstruction"], (json{{"parts", {{{"text", "Be brief."}}}}}));
}

// Each command builds its own client; connections outlive it, so a run of calls shares one.
TEST(LiveClientConnections, AreKeptForTheNextCallWhichStillSendsItsOwnKey) {
  FakeGemini::Options options;
  // The server answers by itself, so nothing is queued in this test.
  options.automatic = true;
  options.keep_alive = true;
  FakeGemini fake(options);
  for (int i = 0; i < 5; ++i) {
    GeminiProvider gemini(std::make_unique<LiveHttpClient>(fake.ca_file().string()), fake.host());
    auto text = gemini.suggest("key-" + std::to_string(i), hello());
    ASSERT_TRUE(text) << unexpected_message(text.error());
    EXPECT_EQ(*text, "fake: Hello");
  }
  auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 5u);
  // The key belongs to the request, not to the connection: one kept from an earlier call would
  // show here as an old number.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(requests[i].headers["x-goog-api-key"], "key-" + std::to_string(i));
  // Five calls in a row through five clients use one connection, which works only because the
  // server keeps it open.
  EXPECT_EQ(fake.connections(), 1);
}

// A kept connection may be dead by the next call, whether the server announced the close or not.
// The caller must not notice either case.
TEST(LiveClientConnections, ACallAfterTheServerClosedTheConnectionOpensANewOne) {
  struct Case {
    std::string label;
    bool keep_alive;
    bool hang_up;
  };
  const Case cases[] = {
      {"every answer says Connection: close", false, false},
      {"the server hangs up a kept connection unannounced", true, true},
  };
  for (const Case& c : cases) {
    FakeGemini::Options options;
    options.keep_alive = c.keep_alive;
    FakeGemini fake(options);
    // All three answers are queued up front and are used in order, so call i has to return "ok i".
    for (int i = 0; i < 3; ++i) {
      FakeAnswer a = answer(200, FakeGemini::text_body("ok " + std::to_string(i)));
      a.hang_up = c.hang_up;
      fake.push(std::move(a));
    }
    for (int i = 0; i < 3; ++i) {
      GeminiProvider gemini(std::make_unique<LiveHttpClient>(fake.ca_file().string()), fake.host());
      auto text = gemini.suggest("k", hello());
      ASSERT_TRUE(text) << c.label << ": " << unexpected_message(text.error());
      EXPECT_EQ(*text, "ok " + std::to_string(i)) << c.label;
    }
    // Exactly three requests: an attempt on a dead connection must not make the server receive a
    // call twice.
    EXPECT_EQ(fake.requests().size(), 3u) << c.label;
    EXPECT_EQ(fake.connections(), 3) << c.label;
  }
}

// Connections are shared between threads, so answers could get mixed up; thirty calls with
// distinct texts would reveal it.
TEST(LiveClientConnections, CallsFromManyThreadsEachGetTheirAnswer) {
  FakeGemini::Options options;
  options.automatic = true;
  options.keep_alive = true;
  // The delay keeps calls open long enough to overlap.
  options.latency = 20ms;
  FakeGemini fake(options);
  constexpr int kThreads = 6;
  constexpr int kCalls = 5;
  // Sized before the threads start, and each thread appends to its own inner vector, so no lock is
  // needed.
  std::vector<std::vector<std::string>> answers(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop goes on changing it; the rest is captured by reference and
    // outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        provider::SuggestRequest request = hello();
        request.source_text = "text " + std::to_string(t) + "." + std::to_string(i);
        GeminiProvider gemini(std::make_unique<LiveHttpClient>(fake.ca_file().string()), fake.host());
        auto text = gemini.suggest("k", request);
        // A failure is stored as its message, and the comparison after the join reports it along
        // with the expected text.
        answers[t].push_back(text ? *text : unexpected_message(text.error()));
      }
    });
  }
  // The answers may be read only after all threads have ended.
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kCalls; ++i) {
      EXPECT_EQ(answers[t][i], "fake: text " + std::to_string(t) + "." + std::to_string(i));
    }
  }
  // At most one call per thread runs at a time, so six connections are enough for all thirty
  // calls.
  EXPECT_LE(fake.connections(), kThreads);
}

// Calls the client directly, without a provider, to see the raw lines of a stream.
class StreamTest : public LiveClientTest {
 protected:
  Result<std::uint16_t> stream(FakeAnswer a, std::vector<std::string>& lines, HttpLimits limits = {}) {
    fake_.push(std::move(a));
    LiveHttpClient client(fake_.ca_file().string(), limits);
    // The lines go to the caller's vector as they arrive, so those received before a failure are
    // still there when an error is returned.
    return client.post_json_sse("https://" + fake_.host() + "/s", {}, json::object(),
                                [&](std::string line) { lines.push_back(std::move(line)); });
  }
};

TEST_F(StreamTest, LinesAreSplitOnBytesAcrossWrites) {
  struct Case {
    std::vector<std::string> writes;
    std::vector<std::string> lines;
  };
  // A carriage return before the line feed goes away even when the two arrive in separate writes,
  // and so do trailing blanks. Empty lines are kept, and a last line without a line feed still
  // counts, but an empty body gives no line. A character split between writes is put together
  // again, while the lone byte ff becomes the replacement character, ef bf bd in UTF-8.
  const std::vector<Case> cases = {
      {{"a\r\nb\n\nc"}, {"a", "b", "", "c"}},
      {{"a", "\r", "\nb\n", "\n", "c"}, {"a", "b", "", "c"}},
      {{"caf\xc3", "\xa9  \n"}, {"caf\xc3\xa9"}},
      {{"bad \xff\n"}, {"bad \xef\xbf\xbd"}},
      {{""}, {}},
  };
  for (const Case& c : cases) {
    FakeAnswer a;
    for (const auto& w : c.writes) a.chunks.push_back({w, 20ms});
    std::vector<std::string> lines;
    auto status = stream(a, lines);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 200);
    EXPECT_EQ(lines, c.lines);
  }
}

// An overlong line costs just itself: the lines around it arrive and the call succeeds.
TEST_F(StreamTest, AnOverlongLineIsDropped) {
  FakeAnswer a;
  // Neither write exceeds 1024 bytes alone, but the line they form has 1400, so the length must be
  // counted across writes.
  a.chunks = {{"first\n" + std::string(700, 'x'), {}}, {std::string(700, 'y') + "\nlast\n", 20ms}};
  std::vector<std::string> lines;
  auto status = stream(a, lines, HttpLimits{.max_line = 1024});
  ASSERT_TRUE(status);
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "last"}));
}

// The 1500ms pause before "two" exceeds the 400ms of silence allowed. The call then fails, but
// "one" had already been passed on.
TEST_F(StreamTest, SilenceEndsTheStreamButKeepsWhatWasSent) {
  FakeAnswer a;
  a.chunks = {{"one\n", {}}, {"two\n", 1500ms}};
  std::vector<std::string> lines;
  auto status = stream(a, lines, HttpLimits{.silence = 400ms});
  ASSERT_FALSE(status);
  EXPECT_EQ(unexpected_message(status.error()), "Couldn't reach Gemini.");
  EXPECT_EQ(lines, std::vector<std::string>{"one"});
}

// Five pauses of 150ms make 750ms, far over the total of 100ms, yet each is below the silence
// limit. For a stream only the gaps count.
TEST_F(StreamTest, SlowButSteadyStreamsHaveNoTotalLimit) {
  FakeAnswer a;
  for (int i = 0; i < 5; ++i) a.chunks.push_back({"l\n", 150ms});
  std::vector<std::string> lines;
  // Designated initializers have to follow the order in which the members are declared, so total
  // stays in front of silence.
  auto status = stream(a, lines, HttpLimits{.total = 100ms, .silence = 400ms});
  ASSERT_TRUE(status) << unexpected_message(status.error());
  EXPECT_EQ(lines.size(), 5u);
}

}  // namespace
}  // namespace tolvane_lib::ai::gemini
