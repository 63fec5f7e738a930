#include "shell/bulk.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <vector>

#include "base/runtime.h"
#include "bridge/command_table.h"
#include "bridge/dispatcher.h"
#include "editor/locale_files.h"
#include "support/temp_dir.h"

namespace tolvane_lib::shell {
namespace {

using nlohmann::json;

const std::vector<std::string_view> kOwn = {"app://localhost"};

/// Runs one request against a handler that answers `answer` and records what it was given.
struct Handled {
  int calls = 0;
  std::string name;
  json args;
  std::optional<BulkResponse> response;
};

Handled handle(const BulkRequest& request, Reply answer = Reply{true, "null"}) {
  Handled r;
  IpcRouter::CommandHandler commands = [&](const std::string& name, json args, ReplyHandle reply) {
    ++r.calls;
    r.name = name;
    r.args = std::move(args);
    reply(answer);
  };
  int done = 0;
  handle_bulk_request(request, kOwn, commands, [&](BulkResponse response) {
    ++done;
    r.response = std::move(response);
  });
  EXPECT_EQ(done, 1);
  return r;
}

BulkRequest post(std::optional<std::string> origin, std::string body = "{}") {
  return BulkRequest{"POST", "/ipc/read_locale_files", std::move(origin), std::move(body)};
}

TEST(BulkRequestTest, RefusesBeforeAnyCommandRuns) {
  struct Case {
    std::string label;
    BulkRequest request;
    int status;
    std::string body;
  };
  const std::string foreign = "\"bulk calls are accepted only from the application's own page\"";
  const Case cases[] = {
      {"another origin", post("http://evil.example"), 403, foreign},
      {"an opaque origin", post("null"), 403, foreign},
      {"a look-alike origin", post("app://localhost.evil"), 403, foreign},
      {"another origin, even with a GET", {"GET", "/ipc/x", "https://evil.example", ""}, 403, foreign},
      {"a GET", {"GET", "/ipc/read_locale_files", "app://localhost", ""}, 405, "\"bulk calls are POST requests\""},
      {"no command", {"POST", "/ipc/", std::nullopt, "{}"}, 404, "\"no command in /ipc/\""},
      {"a deeper path", {"POST", "/ipc/a/b", std::nullopt, "{}"}, 404, "\"no command in /ipc/a/b\""},
      {"a body that is not JSON", post("app://localhost", "{nope"), 400, "\"malformed IPC message\""},
      {"a body that is not an object", post("app://localhost", "[1]"), 400, "\"malformed IPC message\""},
  };
  for (const Case& c : cases) {
    Handled r = handle(c.request);
    EXPECT_EQ(r.calls, 0) << c.label;
    ASSERT_TRUE(r.response) << c.label;
    EXPECT_EQ(r.response->status, c.status) << c.label;
    EXPECT_EQ(r.response->content_type, kJsonContentType) << c.label;
    EXPECT_EQ(r.response->body, c.body) << c.label;
  }
}

TEST(BulkRequestTest, RunsTheNamedCommandForTheOwnPage) {
  for (const auto& origin : {std::optional<std::string>("app://localhost"), std::optional<std::string>()}) {
    Handled r = handle(post(origin, R"({"repoPath":"/r","localesDir":"l","sourceLanguage":"en"})"));
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.name, "read_locale_files");
    EXPECT_EQ(r.args, json({{"repoPath", "/r"}, {"localesDir", "l"}, {"sourceLanguage", "en"}}));
    ASSERT_TRUE(r.response);
    EXPECT_EQ(r.response->status, 200);
    EXPECT_EQ(r.response->body, "null");
  }
}

TEST(BulkRequestTest, AnswersWithTheStatusAndTheReplysOwnBody) {
  const std::string io = R"({"kind":"io","path":"/r/l/de/a.json","message":"stream did not contain valid UTF-8"})";
  const std::string frame = std::string("\x02\x00\x00\x00{}", 6);
  struct Case {
    Reply reply;
    int status;
    std::string_view type;
  };
  const Case cases[] = {
      {Reply{true, R"([{"a":1}])"}, 200, kJsonContentType},
      {Reply{true, frame, true}, 200, kFrameContentType},
      {Reply{false, io}, 500, kJsonContentType},
      {Reply{false, "\"invalid args `localesDir` for command `read_locale_files`: missing\""}, 400, kJsonContentType},
  };
  for (const Case& c : cases) {
    Handled r = handle(post("app://localhost"), c.reply);
    ASSERT_TRUE(r.response);
    EXPECT_EQ(r.response->status, c.status) << c.reply.body;
    EXPECT_EQ(r.response->content_type, c.type) << c.reply.body;
    EXPECT_EQ(r.response->body, c.reply.body);
  }
}

/// Inflates one gzip member, the way the page's DecompressionStream does.
std::string gunzip(const std::string& packed) {
  GZlibDecompressor* d = g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP);
  std::string out(packed.size() * 8 + 1024, '\0');
  gsize read = 0;
  gsize written = 0;
  GError* error = nullptr;
  size_t in_at = 0;
  size_t out_at = 0;
  for (;;) {
    if (out.size() - out_at < 4096) out.resize(out.size() * 2);
    GConverterResult r = g_converter_convert(G_CONVERTER(d), packed.data() + in_at, packed.size() - in_at,
                                             out.data() + out_at, out.size() - out_at, G_CONVERTER_INPUT_AT_END,
                                             &read, &written, &error);
    in_at += read;
    out_at += written;
    if (r == G_CONVERTER_ERROR) {
      ADD_FAILURE() << error->message;
      g_clear_error(&error);
      break;
    }
    if (r == G_CONVERTER_FINISHED) break;
  }
  g_object_unref(d);
  out.resize(out_at);
  return out;
}

TEST(BulkRequestTest, CompressesOnlyLargeFramesForAPageThatAsks) {
  std::string large_frame = std::string("\x02\x00\x00\x00{}", 6);
  for (int i = 0; large_frame.size() < kCompressFrom + 10; ++i) large_frame += "{\"key" + std::to_string(i) + "\": \"Gr\xC3\xBC\xC3\x9F\"}\n";
  const std::string large_json = "[\"" + std::string(kCompressFrom + 10, 'x') + "\"]";
  struct Case {
    std::string label;
    bool accepts;
    Reply reply;
    bool compressed;
  };
  const Case cases[] = {
      {"large frame, page asks", true, Reply{true, large_frame, true}, true},
      {"large frame, page does not ask", false, Reply{true, large_frame, true}, false},
      {"small frame", true, Reply{true, std::string("\x02\x00\x00\x00{}", 6), true}, false},
      {"large JSON answer", true, Reply{true, large_json}, false},
      {"failure", true, Reply{false, "\"" + std::string(kCompressFrom + 10, 'y') + "\""}, false},
  };
  for (const Case& c : cases) {
    BulkRequest request = post("app://localhost");
    request.accepts_gzip = c.accepts;
    Handled r = handle(request, c.reply);
    ASSERT_TRUE(r.response) << c.label;
    if (c.compressed) {
      EXPECT_EQ(r.response->content_encoding, "gzip") << c.label;
      EXPECT_EQ(r.response->decoded_length, c.reply.body.size()) << c.label;
      EXPECT_LT(r.response->body.size(), c.reply.body.size()) << c.label;
      EXPECT_EQ(gunzip(r.response->body), c.reply.body) << c.label;
    } else {
      EXPECT_EQ(r.response->content_encoding, "") << c.label;
      EXPECT_EQ(r.response->body, c.reply.body) << c.label;
    }
  }
  auto empty = gzip_bytes("");
  ASSERT_TRUE(empty);
  EXPECT_EQ(gunzip(*empty), "");
}

/// The product's rows plus one whose job throws, behind a real dispatcher on its own runtime.
class BulkDispatchTest : public ::testing::Test {
 protected:
  BulkDispatchTest() : runtime_(runtime::Runtime::Options{2, 4, std::chrono::milliseconds(100)}) {
    auto table = commands::command_table();
    table.push_back(commands::through_gate("explode", std::tuple<>{}, []() -> Result<Unit> {
      throw std::runtime_error("boom");
    }));
    dispatcher_ = std::make_unique<commands::Dispatcher>(std::move(table), runtime_, nullptr);
  }

  BulkResponse bulk(const std::string& name, const json& args) {
    std::promise<BulkResponse> answered;
    IpcRouter::CommandHandler commands = [&](const std::string& n, json a, ReplyHandle reply) {
      if (!dispatcher_->dispatch_bulk(n, std::move(a), reply)) reply(text_failure("Command " + n + " not found"));
    };
    handle_bulk_request({"POST", "/ipc/" + name, "app://localhost", args.dump()}, kOwn, commands,
                        [&](BulkResponse r) { answered.set_value(std::move(r)); });
    auto future = answered.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return future.get();
  }

  Reply reply(const std::string& name, const json& args) {
    std::promise<Reply> answered;
    EXPECT_TRUE(dispatcher_->dispatch(name, args, [&](Reply r) { answered.set_value(std::move(r)); }));
    return answered.get_future().get();
  }

  runtime::Runtime runtime_;
  std::unique_ptr<commands::Dispatcher> dispatcher_;
};

TEST_F(BulkDispatchTest, ErrorsCarryTheirStatusAndTheReplyPathsJson) {
  tolvane_tests::TempDir repo("bulk_test");
  struct Case {
    std::string label;
    std::string name;
    json args;
    int status;
  };
  const Case cases[] = {
      {"a missing argument", "read_locale_files", {{"repoPath", repo.path().string()}, {"sourceLanguage", "en"}}, 400},
      {"an argument of the wrong type", "read_locale_files",
       {{"repoPath", repo.path().string()}, {"localesDir", 3}, {"sourceLanguage", "en"}}, 400},
      {"a failed command", "read_locale_files",
       {{"repoPath", repo.path().string()}, {"localesDir", "/etc"}, {"sourceLanguage", "en"}}, 500},
      {"a job that ends abnormally in the gate", "explode", json::object(), 500},
  };
  for (const Case& c : cases) {
    BulkResponse r = bulk(c.name, c.args);
    EXPECT_EQ(r.status, c.status) << c.label;
    EXPECT_EQ(r.content_type, kJsonContentType) << c.label;
    Reply same = reply(c.name, c.args);
    EXPECT_FALSE(same.ok) << c.label;
    EXPECT_EQ(r.body, same.body) << c.label;
  }
  EXPECT_EQ(bulk("explode", json::object()).body,
            R"({"kind":"unexpected","message":"background task join failed: boom"})");
  EXPECT_EQ(bulk("read_locale_files", {{"repoPath", "/r"}, {"sourceLanguage", "en"}}).body,
            "\"invalid args `localesDir` for command `read_locale_files`: command read_locale_files missing "
            "required key localesDir\"");
  BulkResponse unknown = bulk("no_such_command", json::object());
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(unknown.body, "\"Command no_such_command not found\"");
}

TEST_F(BulkDispatchTest, LocaleFilesComeFramedAndOtherResultsAsJson) {
  tolvane_tests::TempDir repo("bulk_test");
  tolvane_tests::write_text(repo.path() / "l/de/common.json", "{\r\n  \"a\": \"\xC3\xA4\"\r\n}\r\n");
  tolvane_tests::write_text(repo.path() / "l/en/common.json", "{}");
  const json args = {{"repoPath", repo.path().string()}, {"localesDir", "l"}, {"sourceLanguage", "en"}};

  BulkResponse framed = bulk("read_locale_files", args);
  EXPECT_EQ(framed.status, 200);
  EXPECT_EQ(framed.content_type, kFrameContentType);
  auto files = locale_files::read_locale_files(repo.path().string(), "l", "en");
  ASSERT_TRUE(files);
  EXPECT_EQ(framed.body, locale_files::to_frame(*files));
  // The reply path still answers with the JSON list.
  Reply listed = reply("read_locale_files", args);
  EXPECT_TRUE(listed.ok);
  EXPECT_FALSE(listed.framed);
  EXPECT_EQ(json::parse(listed.body).size(), 2u);

  BulkResponse plain = bulk("list_project_languages", {{"repoPath", repo.path().string()}, {"localesDir", "l"}});
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.content_type, kJsonContentType);
  EXPECT_EQ(plain.body, R"(["de","en"])");
}

}  // namespace
}  // namespace tolvane_lib::shell
