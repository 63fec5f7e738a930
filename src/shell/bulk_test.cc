/*
 * Drives handle_bulk_request at two depths. The first tests use a stub command handler that
 * records what it is given and answers at once, which shows the checks, the frame decoding and the
 * compression by themselves. The later ones put a real dispatcher behind it and wait for the
 * answer through a promise. Frames are built by request_frame and handed over in pieces by Body.
 * Failures are also fetched through the dispatcher's plain reply path, so that both ways in have
 * to give the same JSON.
 */
#include "shell/bulk.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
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
  // Stays 0 when a request is refused before the command handler is called; `name` is then empty
  // and `args` null.
  int calls = 0;
  std::string name;
  json args;
  std::optional<BulkResponse> response;
};

// Everything happens before handle_bulk_request returns, because the stub replies inside its own
// call. That is why both callbacks may refer to locals and the response can be read straight
// afterwards.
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
  // Holds on both routes: a refusal calls the callback directly, a command that ran calls it
  // through its reply.
  EXPECT_EQ(done, 1);
  return r;
}

// Leaves `frame` empty, which makes the handler parse `body` as JSON text. The command name only
// has to be well formed, as the stub accepts any.
BulkRequest post(std::optional<std::string> origin, std::string body = "{}") {
  return BulkRequest{"POST", "/ipc/read_locale_files", std::move(origin), std::move(body)};
}

/// A request frame as the page builds it: `args` with null where each text goes, the texts'
/// pointers and byte lengths in the index, the bytes after it.
std::string request_frame(const json& args, const std::vector<std::pair<std::string, std::string>>& texts,
                          size_t padding = 0) {
  // Must be made an array up front: on an array, push_back with two braced values appends the pair
  // [pointer, length].
  json listed = json::array();
  std::string bytes;
  for (const auto& [pointer, text] : texts) {
    // The length is in bytes, not characters, so "ü" counts 2. size_t becomes an unsigned JSON
    // number, the only kind the decoder takes as a length.
    listed.push_back({pointer, text.size()});
    bytes += text;
  }
  // Padding is added after the closing brace and counts towards the index length; the JSON parser
  // skips it as white space.
  const std::string index = json{{"args", args}, {"texts", listed}}.dump() + std::string(padding, ' ');
  std::string frame(4, '\0');
  // Lowest byte first: an index of 300 bytes (0x012C) gives 2C 01 00 00.
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((index.size() >> (8 * i)) & 0xFF);
  return frame + index + bytes;
}

/// Reads `bytes` in pieces of at most `piece` bytes, counting the reads.
struct Body {
  std::string bytes;
  // More than the four bytes of the length header but less than an index, so the decoder has to
  // loop: an index of 22 bytes arrives as 7, 7, 7 and 1.
  size_t piece = 7;
  size_t at = 0;
  int reads = 0;

  // The reader holds a pointer to this Body, which therefore has to outlive it and must not be
  // moved or copied away meanwhile. Progress is kept in `at`, so a second reader goes on where the
  // first stopped.
  BodyReader reader() {
    return [this](char* out, size_t size) {
      ++reads;
      // Becomes 0 once `at` has reached the end, which is how a reader reports the end of the
      // body. Ten bytes asked for in one go come as 7, then 3, then 0.
      const size_t n = std::min({size, piece, bytes.size() - at});
      std::copy_n(bytes.data() + at, n, out);
      at += n;
      return n;
    };
  }
};

// Takes `body` by reference because the request reads from it later. Setting `frame` is what
// switches the handler from parsing text to decoding a frame; the text body stays empty and is not
// looked at.
BulkRequest framed_post(std::optional<std::string> origin, Body& body, std::string command = "write_locale_files") {
  BulkRequest request{"POST", "/ipc/" + command, std::move(origin), ""};
  request.frame = body.reader();
  return request;
}

// The cases also fix the order of the checks: origin, method, path, arguments. A foreign GET
// therefore gives 403 and not 405, and a GET with an empty body gives 405 and not 400.
TEST(BulkRequestTest, RefusesBeforeAnyCommandRuns) {
  struct Case {
    std::string label;
    BulkRequest request;
    int status;
    std::string body;
  };
  // The inner quotes are part of the body, since a refusal is sent as a JSON string.
  const std::string foreign = "\"bulk calls are accepted only from the application's own page\"";
  const Case cases[] = {
      {"another origin", post("http://evil.example"), 403, foreign},
      {"an opaque origin", post("null"), 403, foreign},
      {"a look-alike origin", post("app://localhost.evil"), 403, foreign},
      {"another origin, even with a GET", {"GET", "/ipc/x", "https://evil.example", ""}, 403, foreign},
      // Every fetch of the page names its origin; a request without one comes from elsewhere.
      {"no Origin header", post(std::nullopt), 403, foreign},
      {"a GET", {"GET", "/ipc/read_locale_files", "app://localhost", ""}, 405, "\"bulk calls are POST requests\""},
      {"no command", {"POST", "/ipc/", "app://localhost", "{}"}, 404, "\"no command in /ipc/\""},
      {"a deeper path", {"POST", "/ipc/a/b", "app://localhost", "{}"}, 404, "\"no command in /ipc/a/b\""},
      {"a body that is not JSON", post("app://localhost", "{nope"), 400, "\"malformed IPC message\""},
      {"a body that is not an object", post("app://localhost", "[1]"), 400, "\"malformed IPC message\""},
  };
  for (const Case& c : cases) {
    Handled r = handle(c.request);
    EXPECT_EQ(r.calls, 0) << c.label;
    // Ends the test when there is no response, because the lines below dereference it.
    ASSERT_TRUE(r.response) << c.label;
    EXPECT_EQ(r.response->status, c.status) << c.label;
    EXPECT_EQ(r.response->content_type, kJsonContentType) << c.label;
    EXPECT_EQ(r.response->body, c.body) << c.label;
  }
}

TEST(BulkRequestTest, RunsTheNamedCommandForTheOwnPage) {
  {
    Handled r = handle(post("app://localhost", R"({"repoPath":"/r","localesDir":"l","sourceLanguage":"en"})"));
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.name, "read_locale_files");
    // Compares parsed values, so the order of the members and the spacing of the text do not
    // matter.
    EXPECT_EQ(r.args, json({{"repoPath", "/r"}, {"localesDir", "l"}, {"sourceLanguage", "en"}}));
    ASSERT_TRUE(r.response);
    EXPECT_EQ(r.response->status, 200);
    EXPECT_EQ(r.response->body, "null");
  }
}

// For a failed reply the first character of its body decides: a quote gives 400, anything else
// 500. A successful reply gives 200, and its `framed` flag picks the content type.
TEST(BulkRequestTest, AnswersWithTheStatusAndTheReplysOwnBody) {
  const std::string io = R"({"kind":"io","path":"/r/l/de/a.json","message":"stream did not contain valid UTF-8"})";
  // The explicit length 6 keeps the zero bytes; without it the string would end at the first of
  // them and hold a single byte.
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

TEST(BulkRequestTest, AFramePutsItsTextsWhereItsPointersSay) {
  // Needs many reads at the small piece sizes: 3000 bytes in pieces of 7 take 429.
  const std::string long_text(3000, 'x');
  struct Case {
    std::string label;
    json args;
    std::vector<std::pair<std::string, std::string>> texts;
    json expected;
    size_t padding = 0;
  };
  // In the case with a slash and a tilde, "~1" stands for "/" and "~0" for "~", so "/a~1b" names
  // the member "a/b". "/c~0d/" has two steps, "c~d" and then an empty name, because a trailing
  // slash starts one more token. The list case shows that a number selects an element when the
  // value reached is an array, and the empty text shows that a length of 0 still replaces null
  // with "".
  const Case cases[] = {
      {"no texts", {{"repoPath", "/r"}}, {}, {{"repoPath", "/r"}}},
      {"texts of records in a list",
       {{"repoPath", "/r"}, {"files", {{{"path", "a.json"}, {"contents", nullptr}, {"expectedContents", nullptr}},
                                       {{"path", "b.json"}, {"contents", nullptr}}}}},
       {{"/files/0/contents", "{\r\n  \"a\": \"Gr\xC3\xBC\xC3\x9F\xE2\x9C\x93 \xF0\x9F\x8E\x89\"\r\n}"},
        {"/files/0/expectedContents", long_text},
        {"/files/1/contents", ""}},
       {{"repoPath", "/r"},
        {"files", {{{"path", "a.json"}, {"contents", "{\r\n  \"a\": \"Gr\xC3\xBC\xC3\x9F\xE2\x9C\x93 \xF0\x9F\x8E\x89\"\r\n}"},
                    {"expectedContents", long_text}},
                   {{"path", "b.json"}, {"contents", ""}}}}}},
      {"members named with a slash and a tilde", {{"a/b", nullptr}, {"c~d", {{"", nullptr}}}},
       {{"/a~1b", "one"}, {"/c~0d/", "two"}}, {{"a/b", "one"}, {"c~d", {{"", "two"}}}}},
      {"the element of a list", {{"texts", {"short", nullptr}}}, {{"/texts/1", "long"}}, {{"texts", {"short", "long"}}}},
      {"an index padded with spaces", {{"contents", nullptr}}, {{"/contents", "text"}}, {{"contents", "text"}}, 40},
  };
  for (const Case& c : cases) {
    // One-byte pieces split the length header, the index and even single characters, while the
    // largest size holds a whole frame. The result must be the same, which requires UTF-8 to be
    // checked on the complete text and not on each piece.
    for (size_t piece : {size_t{1}, size_t{7}, size_t{1} << 20}) {
      Body body{request_frame(c.args, c.texts, c.padding), piece};
      Handled r = handle(framed_post("app://localhost", body));
      EXPECT_EQ(r.calls, 1) << c.label;
      EXPECT_EQ(r.name, "write_locale_files") << c.label;
      EXPECT_EQ(r.args, c.expected) << c.label << ", pieces of " << piece;
      // The decoder must have used up the body, as a frame is accepted only when nothing follows
      // its last text.
      EXPECT_EQ(body.at, body.bytes.size()) << c.label;
    }
  }
}

// The response is the same for every case because the decoder reports no reason: the arguments
// then stay null, and the handler refuses whatever is not an object.
TEST(BulkRequestTest, AFrameThatDoesNotHoldTogetherRunsNoCommand) {
  const json args = {{"files", {{{"path", "a.json"}, {"contents", nullptr}}}}, {"repoPath", "/r"}};
  const std::string good = request_frame(args, {{"/files/0/contents", "text"}});
  // Takes the index as raw text, so it can hold what request_frame cannot produce, such as broken
  // JSON or a negative length. The length header still fits the index, which leaves the index or
  // the bytes after it as the cause of the failure.
  auto with_index = [](const std::string& index, const std::string& bytes) {
    std::string frame(4, '\0');
    for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((index.size() >> (8 * i)) & 0xFF);
    return frame + index + bytes;
  };
  struct Case {
    std::string label;
    std::string frame;
  };
  // Some cases depend on a single check. "/a/00" would parse to the valid element 0 and fails only
  // for its leading zero. With the same member named twice, the first text fills the slot, so the
  // second pointer no longer finds null. "/a~2" fails although a member is literally called that,
  // as only "~0" and "~1" are escapes. The text "\xC3(" starts a two-byte character and does not
  // finish it. The header that announces 255 bytes is followed by two.
  const Case cases[] = {
      {"an empty body", ""},
      {"a body shorter than the header", good.substr(0, 3)},
      {"an index longer than the body", std::string("\xFF\x00\x00\x00{}", 6)},
      {"an index that is not JSON", with_index("{nope", "")},
      {"an index that is not an object", with_index("[]", "")},
      {"no arguments", with_index(R"({"texts":[]})", "")},
      {"arguments that are not an object", with_index(R"({"args":[],"texts":[]})", "")},
      {"no list of texts", with_index(R"({"args":{}})", "")},
      {"a text that is not a pair", with_index(R"({"args":{"a":null},"texts":[["/a"]]})", "x")},
      {"a negative length", with_index(R"({"args":{"a":null},"texts":[["/a",-1]]})", "x")},
      {"a fractional length", with_index(R"({"args":{"a":null},"texts":[["/a",0.5]]})", "x")},
      {"a length given as text", with_index(R"({"args":{"a":null},"texts":[["/a","1"]]})", "x")},
      {"a pointer that is not text", with_index(R"({"args":{"a":null},"texts":[[1,1]]})", "x")},
      {"the whole argument object", with_index(R"({"args":{"a":null},"texts":[["",1]]})", "x")},
      {"a pointer without its leading slash", with_index(R"({"args":{"a":null},"texts":[["a",1]]})", "x")},
      {"a missing member", with_index(R"({"args":{"a":null},"texts":[["/b",1]]})", "x")},
      {"a member that holds a value", with_index(R"({"args":{"a":"kept"},"texts":[["/a",1]]})", "x")},
      {"the same member twice", with_index(R"({"args":{"a":null},"texts":[["/a",1],["/a",1]]})", "xy")},
      {"an unknown escape", with_index(R"({"args":{"a~2":null},"texts":[["/a~2",1]]})", "x")},
      {"a trailing tilde", with_index(R"({"args":{"a~":null},"texts":[["/a~",1]]})", "x")},
      {"an element past the end", with_index(R"({"args":{"a":[null]},"texts":[["/a/1",1]]})", "x")},
      {"an element number with a leading zero", with_index(R"({"args":{"a":[null]},"texts":[["/a/00",1]]})", "x")},
      {"the element after the last", with_index(R"({"args":{"a":[null]},"texts":[["/a/-",1]]})", "x")},
      {"a step into text", with_index(R"({"args":{"a":"s"},"texts":[["/a/0",1]]})", "x")},
      {"a text that is not UTF-8", request_frame(args, {{"/files/0/contents", "\xC3("}})},
      {"a text cut short", good.substr(0, good.size() - 1)},
      {"bytes after the last text", good + "!"},
  };
  for (const Case& c : cases) {
    Body body{c.frame};
    Handled r = handle(framed_post("app://localhost", body));
    EXPECT_EQ(r.calls, 0) << c.label;
    ASSERT_TRUE(r.response) << c.label;
    EXPECT_EQ(r.response->status, 400) << c.label;
    EXPECT_EQ(r.response->body, "\"malformed IPC message\"") << c.label;
  }
  Body body{good};
  // The unchanged frame is accepted, so the shortened and lengthened copies above fail because of
  // that change alone.
  EXPECT_EQ(handle(framed_post("app://localhost", body)).calls, 1);
}

TEST(BulkRequestTest, AFrameFromAnotherPageIsRefusedUnread) {
  Body body{request_frame({{"repoPath", "/r"}, {"files", json::array()}}, {})};
  // "null" is the text a browser sends for an opaque origin; it is a present value, unlike the
  // empty optional, which stands for no header.
  for (const auto& origin : {std::optional<std::string>("http://evil.example"), std::optional<std::string>("null"),
                             std::optional<std::string>()}) {
    const std::string label = origin.value_or("no Origin header");
    // One Body can serve all three requests because none of them moves its position.
    Handled r = handle(framed_post(origin, body));
    EXPECT_EQ(r.calls, 0) << label;
    ASSERT_TRUE(r.response) << label;
    EXPECT_EQ(r.response->status, 403) << label;
    EXPECT_EQ(r.response->body, "\"bulk calls are accepted only from the application's own page\"") << label;
  }
  // Counts over all three requests: the origin is checked before the reader is first called, so a
  // refused body is never taken into memory.
  EXPECT_EQ(body.reads, 0);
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
    // Doubling keeps the bytes already written, and `out_at` marks where the next ones go.
    if (out.size() - out_at < 4096) out.resize(out.size() * 2);
    GConverterResult r = g_converter_convert(G_CONVERTER(d), packed.data() + in_at, packed.size() - in_at,
                                             out.data() + out_at, out.size() - out_at, G_CONVERTER_INPUT_AT_END,
                                             &read, &written, &error);
    // The converter reports what this one call consumed and produced, so the counts are added up
    // into positions.
    in_at += read;
    out_at += written;
    if (r == G_CONVERTER_ERROR) {
      // Marks the test as failed but carries on, so the decompressor is still released below.
      ADD_FAILURE() << error->message;
      g_clear_error(&error);
      break;
    }
    if (r == G_CONVERTER_FINISHED) break;
  }
  g_object_unref(d);
  // Cuts off the unused part of the buffer, whose zero bytes would otherwise make the comparison
  // with the original fail.
  out.resize(out_at);
  return out;
}

TEST(BulkRequestTest, CompressesOnlyLargeAnswersForAPageThatAsks) {
  std::string large_frame = std::string("\x02\x00\x00\x00{}", 6);
  // Stops at the first whole record that brings the frame to at least 65546 bytes, just over the
  // threshold of 65536. The numbered keys keep the records from being identical.
  for (int i = 0; large_frame.size() < kCompressFrom + 10; ++i) large_frame += "{\"key" + std::to_string(i) + "\": \"Gr\xC3\xBC\xC3\x9F\"}\n";
  // The brackets and quotes add four bytes, which gives 65550 in all.
  const std::string large_json = "[\"" + std::string(kCompressFrom + 10, 'x') + "\"]";
  struct Case {
    std::string label;
    bool accepts;
    Reply reply;
    bool compressed;
  };
  // Compression needs all three: a page that asks, a status of 200 and a body of at least
  // kCompressFrom bytes. The failure is large enough and asked for, but its body starts with a
  // quote, so its status is 400 and it goes out as it is.
  const Case cases[] = {
      {"large frame, page asks", true, Reply{true, large_frame, true}, true},
      {"large frame, page does not ask", false, Reply{true, large_frame, true}, false},
      {"small frame", true, Reply{true, std::string("\x02\x00\x00\x00{}", 6), true}, false},
      {"large JSON answer, page asks", true, Reply{true, large_json}, true},
      {"large JSON answer, page does not ask", false, Reply{true, large_json}, false},
      {"small JSON answer", true, Reply{true, "[\"x\"]"}, false},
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
      // A smaller size alone would not prove the content, so the body is inflated again and
      // compared byte for byte.
      EXPECT_EQ(gunzip(r.response->body), c.reply.body) << c.label;
    } else {
      EXPECT_EQ(r.response->content_encoding, "") << c.label;
      EXPECT_EQ(r.response->body, c.reply.body) << c.label;
    }
  }
  // Even empty input gives a complete gzip member, with its header and trailer, so the result is a
  // value that inflates to nothing.
  auto empty = gzip_bytes("");
  ASSERT_TRUE(empty);
  EXPECT_EQ(gunzip(*empty), "");
}

/// The product's rows plus one whose job throws, behind a real dispatcher on its own runtime.
class BulkDispatchTest : public ::testing::Test {
 protected:
  BulkDispatchTest() : runtime_(runtime::Runtime::Options{2, 4, std::chrono::milliseconds(100)}) {
    auto table = commands::command_table();
    // Added before the table is moved into the dispatcher, so this row is dispatched like the
    // product's own. Its exception does not reach the test: it comes back as an error object of
    // kind "unexpected".
    table.push_back(commands::through_gate("explode", std::tuple<>{}, []() -> Result<Unit> {
      throw std::runtime_error("boom");
    }));
    dispatcher_ = std::make_unique<commands::Dispatcher>(std::move(table), runtime_, nullptr);
  }

  // The answer may be given on another thread, so it travels through a promise. The callbacks
  // refer to locals of this function, which is why it must not return before the answer has come.
  BulkResponse bulk(const std::string& name, const json& args) {
    std::promise<BulkResponse> answered;
    IpcRouter::CommandHandler commands = [&](const std::string& n, json a, ReplyHandle reply) {
      // False means that the dispatcher did not take the command. The handler then has to reply
      // itself, or the promise would stay unset.
      if (!dispatcher_->dispatch_bulk(n, std::move(a), reply)) reply(text_failure("Command " + n + " not found"));
    };
    handle_bulk_request({"POST", "/ipc/" + name, "app://localhost", args.dump()}, kOwn, commands,
                        [&](BulkResponse r) { answered.set_value(std::move(r)); });
    auto future = answered.get_future();
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return future.get();
  }

  /// The call as a request frame whose texts are the `texts` members of `args`' records in `files`.
  BulkResponse framed(const std::string& name, const json& args) {
    // Works on a copy, so the caller's arguments keep their texts and can be sent through the
    // reply path for comparison.
    json lifted = args;
    std::vector<std::pair<std::string, std::string>> texts;
    // Arguments without a list of files go out unchanged with no texts, so a malformed call still
    // reaches the command's own argument check.
    if (lifted.contains("files") && lifted["files"].is_array()) {
      for (size_t i = 0; i < lifted["files"].size(); ++i) {
        for (const char* field : {"contents", "expectedContents"}) {
          json& file = lifted["files"][i];
          // Only strings are lifted out. A null or absent member stays in the index as it is, so a
          // null expectedContents arrives as null and not as an empty text.
          if (!file.is_object() || !file.contains(field) || !file[field].is_string()) continue;
          texts.emplace_back("/files/" + std::to_string(i) + "/" + field, file[field].get<std::string>());
          // Set after the text has been copied out; the decoder fills only slots that hold null.
          file[field] = nullptr;
        }
      }
    }
    // May be a local: the frame is read to its end before the command is dispatched, so nothing
    // reads from it once handle_bulk_request has returned. At 65536 bytes a piece, a text of
    // 200000 bytes takes four reads.
    Body body{request_frame(lifted, texts), size_t{1} << 16};
    std::promise<BulkResponse> answered;
    IpcRouter::CommandHandler commands = [&](const std::string& n, json a, ReplyHandle reply) {
      if (!dispatcher_->dispatch_bulk(n, std::move(a), reply)) reply(text_failure("Command " + n + " not found"));
    };
    BulkRequest request{"POST", "/ipc/" + name, "app://localhost", ""};
    request.frame = body.reader();
    handle_bulk_request(request, kOwn, commands, [&](BulkResponse r) { answered.set_value(std::move(r)); });
    auto future = answered.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return future.get();
  }

  // Sends the arguments through dispatch instead of dispatch_bulk, without a frame or an HTTP
  // status, to get the reply that the bulk answers are measured against.
  Reply reply(const std::string& name, const json& args) {
    std::promise<Reply> answered;
    EXPECT_TRUE(dispatcher_->dispatch(name, args, [&](Reply r) { answered.set_value(std::move(r)); }));
    return answered.get_future().get();
  }

  // Declared before the dispatcher that is built with it, and so destroyed after it.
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
  // The first two calls fail on their arguments and answer with a JSON string, hence 400. The
  // other two pass that stage and end in an error object, hence 500.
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
    // Runs the call a second time by the other path; this works because a failed call leaves
    // nothing behind that would change the next answer.
    Reply same = reply(c.name, c.args);
    EXPECT_FALSE(same.ok) << c.label;
    EXPECT_EQ(r.body, same.body) << c.label;
  }
  EXPECT_EQ(bulk("explode", json::object()).body,
            R"({"kind":"unexpected","message":"background task join failed: boom"})");
  EXPECT_EQ(bulk("read_locale_files", {{"repoPath", "/r"}, {"sourceLanguage", "en"}}).body,
            "\"invalid args `localesDir` for command `read_locale_files`: command read_locale_files missing "
            "required key localesDir\"");
  // This text comes from the fixture's handler, not from the dispatcher. It is a JSON string, so
  // the status is 400 and not 404, which is kept for paths that name no command.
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
  // Reads the same files directly and frames them, so the expected bytes follow the frame format
  // instead of being spelled out here.
  auto files = locale_files::read_locale_files(repo.path().string(), "l", "en");
  ASSERT_TRUE(files);
  EXPECT_EQ(framed.body, locale_files::to_frame(*files));
  // The reply path still answers with the JSON list.
  Reply listed = reply("read_locale_files", args);
  EXPECT_TRUE(listed.ok);
  EXPECT_FALSE(listed.framed);
  EXPECT_EQ(json::parse(listed.body).size(), 2u);

  // The same way in gives plain JSON for this command, so framing depends on the command and not
  // on the path it was called by.
  BulkResponse plain = bulk("list_project_languages", {{"repoPath", repo.path().string()}, {"localesDir", "l"}});
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.content_type, kJsonContentType);
  EXPECT_EQ(plain.body, R"(["de","en"])");
}

}  // namespace
}  // namespace tolvane_lib::shell

namespace tolvane_lib::shell {
namespace {

// Binary mode keeps "\r\n" as it is on disk. A file that cannot be opened reads as an empty
// string.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

TEST_F(BulkDispatchTest, FramedWritesPutTheTextsInPlace) {
  tolvane_tests::TempDir repo("bulk_test");
  // A save keeps its record in the repository's git folder.
  std::filesystem::create_directories(repo.path() / ".git");
  // Must equal the expectedContents sent for this file below, or the write would be refused.
  tolvane_tests::write_text(repo.path() / "l/de/common.json", "{}\n");
  std::string large = "{\r\n";
  // Grows past 200000 bytes, so the text spans several pieces of the Body, with multi-byte
  // characters all through it.
  for (int i = 0; large.size() < 200000; ++i) large += "  \"k" + std::to_string(i) + "\": \"Gr\xC3\xBC\xC3\x9F\xE2\x9C\x93 \xF0\x9F\x8E\x89\",\r\n";
  // The last member has no comma after it, which makes the whole text valid JSON.
  large += "  \"end\": 1\r\n}";
  // The first record replaces a file that exists and states its present text. The second names a
  // file and a folder that do not exist yet, and says so with null.
  const json args = {{"repoPath", repo.path().string()},
                     {"files", {{{"path", "l/de/common.json"}, {"contents", large}, {"expectedContents", "{}\n"}},
                                {{"path", "l/fr/common.json"}, {"contents", "{}"}, {"expectedContents", nullptr}}}}};
  BulkResponse r = framed("write_locale_files", args);
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, "null");
  EXPECT_EQ(read_file(repo.path() / "l/de/common.json"), large);
  EXPECT_EQ(read_file(repo.path() / "l/fr/common.json"), "{}");

  // Written again from what is there now: the expected text is checked against the file.
  const json again = {{"repoPath", repo.path().string()},
                      {"files", {{{"path", "l/de/common.json"}, {"contents", "{}\n"}, {"expectedContents", large}}}}};
  // Succeeds only if the file holds exactly the large text, so it also confirms the first write
  // through the command's own check.
  EXPECT_EQ(framed("write_locale_files", again).status, 200);
  EXPECT_EQ(read_file(repo.path() / "l/de/common.json"), "{}\n");
}

TEST_F(BulkDispatchTest, FramedWritesFailAsTheReplyPathDoes) {
  tolvane_tests::TempDir repo("bulk_test");
  tolvane_tests::write_text(repo.path() / "l/de/common.json", "{\"a\": 1}\n");
  const std::string root = repo.path().string();
  // json::array makes the one-element list explicit, since braces around a single json value can
  // be taken as a copy of that value.
  auto one = [&](json file) { return json{{"repoPath", root}, {"files", json::array({std::move(file)})}}; };
  struct Case {
    std::string label;
    json args;
    int status;
  };
  // The first three lack something the arguments must have and are turned down with 400. The last
  // two are well formed and fail in the command: one path leaves the repository, and the other
  // record expects "{}\n" while the file holds {"a": 1}.
  const Case cases[] = {
      {"no files", {{"repoPath", root}}, 400},
      {"files that are no list", {{"repoPath", root}, {"files", "l/de/common.json"}}, 400},
      {"a file without contents", one({{"path", "l/de/common.json"}}), 400},
      {"a path out of the repository", one({{"path", "../x.json"}, {"contents", "{}"}}), 500},
      {"a file that changed on disk", one({{"path", "l/de/common.json"}, {"contents", "{}"}, {"expectedContents", "{}\n"}}), 500},
  };
  for (const Case& c : cases) {
    BulkResponse r = framed("write_locale_files", c.args);
    EXPECT_EQ(r.status, c.status) << c.label;
    // Sends the texts inside the JSON arguments this time, so an equal body shows that lifting
    // them into a frame does not alter the error.
    Reply same = reply("write_locale_files", c.args);
    EXPECT_FALSE(same.ok) << c.label;
    EXPECT_EQ(r.body, same.body) << c.label;
  }
  // Checked after every case has gone through both paths, so neither may have written anything.
  EXPECT_EQ(read_file(repo.path() / "l/de/common.json"), "{\"a\": 1}\n");
  // "../x.json" would land in the folder that holds the temporary repository, so that is where a
  // write that got out would show.
  EXPECT_FALSE(std::filesystem::exists(repo.path().parent_path() / "x.json"));
}

}  // namespace
}  // namespace tolvane_lib::shell
