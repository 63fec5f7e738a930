/*
 * Pins down the Gemini chat path from request to result. A chat request becomes a JSON body, the
 * answer comes back as event-stream lines, and an accumulator turns these into events at once
 * while gathering the text and tool calls that finish() returns. The first tests call the
 * conversions and the accumulator directly. The wire tests run the same steps through a real HTTP
 * client against a fake server, where an answer is queued before the call that consumes it. The
 * last two cover the checks made ahead of the provider call and the JSON form of requests and
 * responses.
 */
#include "ai/gemini_chat.h"

#include <gtest/gtest.h>

#include "ai/gemini.h"
#include "ai/live_http_client.h"
#include "ai/provider.h"
#include "support/error_message.h"
#include "support/fake_gemini.h"
#include "support/fake_keychain.h"

namespace tolvane_lib::ai::gemini_chat {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using tolvane_tests::FakeAnswer;
using tolvane_tests::FakeGemini;
using tolvane_tests::unexpected_message;

/// Keeps every event as compact JSON text.
struct RecordingSink : chat::ChatEventSink {
  // The event is ordered_json, so dump() keeps the members in insertion order, and comparing the
  // text also pins that order. A plain json value would sort them.
  void emit(const nlohmann::ordered_json& event) override { events.push_back(event.dump()); }
  std::vector<std::string> events;
};

// Leaves the system prompt unset; a test that needs one assigns it to the returned request.
chat::ChatRequest request_of(std::vector<chat::ChatMessage> messages,
                             std::vector<chat::ChatToolDeclaration> tools = {}) {
  return chat::ChatRequest{"gemini", std::nullopt, std::move(messages), std::move(tools)};
}

// Compares whole values, so a keyword that should have been dropped fails a case just as a missing
// one does.
TEST(GeminiChatBody, SchemaConversion) {
  struct Case {
    json in;
    json out;
  };
  // Besides dropped keywords such as minimum, title and default, the later cases fix the odd
  // shapes: empty properties vanish, a type given as a list keeps its lower case, a top-level
  // array passes through untouched, and properties are converted even when the schema has no type
  // of its own.
  const std::vector<Case> cases = {
      {json{{"type", "integer"}, {"description", "n"}, {"minimum", 0}},
       json{{"type", "INTEGER"}, {"description", "n"}}},
      {json{{"type", "array"}, {"items", {{"type", "string"}, {"title", "t"}}}, {"minItems", 1}},
       json{{"type", "ARRAY"}, {"items", {{"type", "STRING"}}}}},
      {json{{"type", "string"}, {"enum", {"a", "B"}}, {"default", "a"}},
       json{{"type", "STRING"}, {"enum", {"a", "B"}}}},
      {json{{"type", "object"}, {"properties", json::object()}, {"additionalProperties", false}},
       json{{"type", "OBJECT"}}},
      {json{{"type", {"string", "null"}}, {"nullable", true}, {"format", "date"}},
       json{{"type", {"string", "null"}}, {"nullable", true}, {"format", "date"}}},
      {json::array({json{{"type", "string"}}}), json::array({json{{"type", "string"}}})},
      {json{{"properties", {{"k", {{"type", "string"}, {"x", 1}}}}}, {"required", {"k"}}},
       json{{"properties", {{"k", {{"type", "STRING"}}}}}, {"required", {"k"}}}},
  };
  for (const Case& c : cases) EXPECT_EQ(to_gemini_schema(c.in), c.out) << c.in;
}

// In the expected values, three opening braces after "parts" stand for an array, an object in it
// and that object's first name-value pair.
TEST(GeminiChatBody, ContentsPerMessage) {
  using chat::AssistantMessage;
  using chat::ChatToolCall;
  using chat::ChatToolResult;
  using chat::ToolMessage;
  using chat::UserMessage;
  // An empty user text still yields a part, whereas the assistant's empty text further down yields
  // none.
  EXPECT_EQ(contents_for(UserMessage{""}), (json{{"parts", {{{"text", ""}}}}, {"role", "user"}}));
  EXPECT_EQ(contents_for(AssistantMessage{std::nullopt, {}}), std::nullopt);
  // The signature sits beside functionCall in the part, not inside it, and the call's id "id1" is
  // not sent.
  EXPECT_EQ(contents_for(AssistantMessage{"", {ChatToolCall{"id1", "f", json{{"a", 1}}, "sig"}}}),
            (json{{"parts", {{{"functionCall", {{"args", {{"a", 1}}}, {"name", "f"}}}, {"thoughtSignature", "sig"}}}},
                  {"role", "model"}}));
  // Text comes before the calls, and a call without a signature gets no thoughtSignature member
  // rather than a null one.
  EXPECT_EQ(contents_for(AssistantMessage{"hi", {ChatToolCall{"id1", "f", json::object(), std::nullopt}}}),
            (json{{"parts", {{{"text", "hi"}}, {{"functionCall", {{"args", json::object()}, {"name", "f"}}}}}},
                  {"role", "model"}}));
  EXPECT_EQ(contents_for(ToolMessage{}), std::nullopt);
  // The response has to be an object: an object result goes through as it is, while text, numbers,
  // arrays and null are wrapped, so 3 becomes {"output": 3}.
  const std::vector<std::pair<json, json>> wraps = {
      {json{{"ok", true}}, json{{"ok", true}}},
      {json("text"), json{{"output", "text"}}},
      {json(3), json{{"output", 3}}},
      {json::array({1}), json{{"output", {1}}}},
      {json(), json{{"output", nullptr}}},
  };
  for (const auto& [result, response] : wraps) {
    // Tool results travel under the role "user", and the answer is tied to its call by name, as
    // the id "x" does not appear.
    EXPECT_EQ(contents_for(ToolMessage{{ChatToolResult{"x", "f", result}}}),
              (json{{"parts", {{{"functionResponse", {{"name", "f"}, {"response", response}}}}}},
                    {"role", "user"}}));
  }
}

// Builds three bodies from one request, changing the prompt and the tools in between, to show
// which members depend on them.
TEST(GeminiChatBody, InstructionAndTools) {
  auto request = request_of({chat::UserMessage{"q"}, chat::AssistantMessage{}},
                            {{"empty", "no args", json{{"type", "object"}, {"properties", json::object()}}},
                             {"get", "one arg", json{{"type", "object"}, {"properties", {{"k", {{"type", "string"}}}}}}}});
  json body = build_chat_body(request);
  // Two messages give one content, because the empty assistant message maps to nothing and is left
  // out.
  EXPECT_EQ(body["contents"].size(), 1u);
  EXPECT_EQ(body["generationConfig"], (json{{"temperature", 0.3}}));
  const std::string about =
      "About you: you are Google's Gemini, served as `gemini-flash-latest` through this desktop app "
      "on the user's own Gemini API key. If you are asked which model you are, say exactly that "
      "\u2014 do not guess.";
  EXPECT_EQ(body["systemInstruction"]["parts"][0]["text"], about);
  EXPECT_EQ(body["toolConfig"], (json{{"functionCallingConfig", {{"mode", "AUTO"}}}}));
  // This refers into body, so it must not be used after body is assigned again below.
  const json& declarations = body["tools"][0]["functionDeclarations"];
  // An object schema with no properties is reduced to nothing worth sending, so the declaration
  // has no parameters member at all.
  EXPECT_EQ(declarations[0], (json{{"description", "no args"}, {"name", "empty"}}));
  EXPECT_EQ(declarations[1]["parameters"]["properties"]["k"]["type"], "STRING");

  request.system_prompt = "Be kind.";
  request.tools.clear();
  body = build_chat_body(request);
  EXPECT_EQ(body["systemInstruction"]["parts"][0]["text"], "Be kind.\n\n" + about);
  // Absence is checked with contains(), since operator[] on a mutable json object would insert a
  // null member instead of reporting that it is missing.
  EXPECT_FALSE(body.contains("tools"));
  EXPECT_FALSE(body.contains("toolConfig"));
  // An empty prompt counts as no prompt: the instruction starts with the self-description, without
  // a leading blank line.
  request.system_prompt = "";
  EXPECT_EQ(build_chat_body(request)["systemInstruction"]["parts"][0]["text"], about);
}

// dump() without an indent writes one line and escapes line feeds inside strings, so any envelope
// stays a single event-stream line.
std::string data(const json& envelope) { return "data: " + envelope.dump(); }

json text_part(const std::string& text) {
  return json{{"candidates", {{{"content", {{"parts", {{{"text", text}}}}}}}}}};
}

// Sends all lines through one accumulator, because call numbering and joined text carry over from
// line to line.
TEST(StreamAccumulator, LinesToEvents) {
  StreamAccumulator acc;
  RecordingSink sink;
  // The first six lines yield nothing and do not stop the reading, not even [DONE]. Text marked as
  // thought is skipped, but a function call marked so is kept. The signature is accepted in both
  // spellings and on either level, yet both spellings in one call count as a repeated member.
  // Inside args, which is free-form, a repeated member is allowed and the last value wins, so z
  // gets {"k": 2}.
  const std::vector<std::string> lines = {
      "",
      ": keep-alive",
      "event: message",
      "data:",
      "data: [DONE]",
      "data: {not json",
      data(text_part("Hel")),
      "  " + data(text_part("lo")) + "  ",
      data(json{{"candidates", {{{"content", {{"parts", {{{"text", "thinking"}, {"thought", true}}}}}}}}}}),
      R"(data: {"candidates":[{"content":{"parts":[{"functionCall":{"name":"f","args":{"a":1}}},{"functionCall":{"name":"g","id":""}}]}}]})",
      R"(data: {"candidates":[{"content":{"parts":[{"functionCall":{"name":"h","id":"given","thought_signature":"s1"},"thought":true}]}}]})",
      R"(data: {"candidates":[{"content":{"parts":[{"functionCall":{"name":"k"},"thoughtSignature":"outer"}]}}]})",
      // A repeated member spoils only its own line.
      R"(data: {"candidates":[{"content":{"parts":[{"text":"x","text":"y"}]}}]})",
      R"(data: {"candidates":[{"content":{"parts":[{"functionCall":{"name":"r","thoughtSignature":"a","thought_signature":"b"}}]}}]})",
      R"(data: {"candidates":[{"content":{"parts":[{"functionCall":{"args":{}}}]}}]})",
      R"(data: {"candidates":[{"content":{"parts":[{"functionCall":{"name":"z","args":{"k":1,"k":2}}}]}}]})",
      data(text_part("!")),
  };
  for (const auto& line : lines) acc.push_line(line, sink);
  // A missing or empty id is replaced by call_<n>_<name>, where n is the number of calls already
  // kept. The call h brings its own id but still counts, so k becomes call_3_k; the rejected lines
  // after it use up no number, so z is call_4_z.
  EXPECT_EQ(sink.events,
            (std::vector<std::string>{
                R"({"kind":"textDelta","text":"Hel"})",
                R"({"kind":"textDelta","text":"lo"})",
                R"({"kind":"toolCall","id":"call_0_f","name":"f","args":{"a":1}})",
                R"({"kind":"toolCall","id":"call_1_g","name":"g","args":{}})",
                R"({"kind":"toolCall","id":"given","name":"h","args":{}})",
                R"({"kind":"toolCall","id":"call_3_k","name":"k","args":{}})",
                R"({"kind":"toolCall","id":"call_4_z","name":"z","args":{"k":2}})",
                R"({"kind":"textDelta","text":"!"})",
            }));
  auto response = acc.finish();
  ASSERT_TRUE(response);
  // "Hel", "lo" and "!" are joined as they came; the thought text and the spoiled line leave no
  // trace.
  EXPECT_EQ(response->text, "Hello!");
  ASSERT_EQ(response->tool_calls.size(), 5u);
  // Signatures are missing from the emitted events, so the response is the place where they can be
  // checked.
  EXPECT_EQ(response->tool_calls[2].thought_signature, "s1");
  EXPECT_EQ(response->tool_calls[3].thought_signature, "outer");
  EXPECT_EQ(response->tool_calls[0].thought_signature, std::nullopt);
}

// A line beyond the nesting limit must neither exhaust the stack nor end the stream.
TEST(StreamAccumulator, ALineNestedTooDeepIsDroppedAlone) {
  StreamAccumulator acc;
  RecordingSink sink;
  // The brackets balance, so the line is well-formed JSON and depth alone is the reason to drop
  // it.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  acc.push_line(R"(data: {"candidates":[{"content":{"parts":[{"functionCall":{"name":"f","args":{"a":)" + deep +
                    "}}}]}}]}",
                sink);
  acc.push_line(data(text_part("still here")), sink);
  EXPECT_EQ(sink.events, (std::vector<std::string>{R"({"kind":"textDelta","text":"still here"})"}));
  auto response = acc.finish();
  ASSERT_TRUE(response);
  // The name "f" comes before the deep value, so this also shows that no half-read call is kept.
  EXPECT_TRUE(response->tool_calls.empty());
}

// Separates two outcomes that both lack text: an answer without a usable candidate is an error,
// while one with an empty or blank reply succeeds with no text.
TEST(StreamAccumulator, CandidateFlagAndEmptyText) {
  struct Case {
    std::vector<std::string> lines;
    bool ok;
    std::optional<std::string> text;
  };
  // A candidate counts once it has content, even with an empty parts list; a finishReason alone is
  // not enough. Blank pieces are judged together: "  " followed by a line feed is still no text.
  const std::vector<Case> cases = {
      {{}, false, std::nullopt},
      {{R"(data: {"candidates":[{"finishReason":"STOP"}]})"}, false, std::nullopt},
      {{R"(data: {"usageMetadata":{}})"}, false, std::nullopt},
      {{R"(data: {"candidates":[{"content":{"parts":[]}}]})"}, true, std::nullopt},
      {{data(text_part("  ")), data(text_part("\n"))}, true, std::nullopt},
  };
  for (const Case& c : cases) {
    // A new accumulator per case, since a candidate seen in one case would otherwise make the next
    // one succeed.
    StreamAccumulator acc;
    RecordingSink sink;
    for (const auto& line : c.lines) acc.push_line(line, sink);
    auto r = acc.finish();
    // Must be an ASSERT, because the branches below read the value or the error according to c.ok.
    ASSERT_EQ(static_cast<bool>(r), c.ok);
    if (c.ok) {
      EXPECT_EQ(r->text, c.text);
    } else {
      EXPECT_EQ(unexpected_message(r.error()), "Gemini returned an unexpected response.");
    }
  }
}

// Runs a whole chat through the provider and the live client. The client is given the fake
// server's CA file, without which the TLS connection would be refused.
class ChatOverTheWire : public ::testing::Test {
 protected:
  Result<chat::ChatResponse> run(FakeAnswer answer, RecordingSink& sink) {
    fake_.push(std::move(answer));
    gemini::GeminiProvider provider(
        std::make_unique<gemini::LiveHttpClient>(fake_.ca_file().string()), fake_.host());
    return provider.chat("k", request_of({chat::UserMessage{"hi"}}), sink);
  }
  FakeGemini fake_;
};

// Covers the joins between layers: bytes to lines, lines to deltas, and the closing event after
// the last delta.
TEST_F(ChatOverTheWire, DeltasSplitAcrossWritesThenDoneLast) {
  const std::string first = FakeGemini::sse_text_line("Bonj");
  const std::string second = FakeGemini::sse_text_line("our \xc3\xa9t\xc3\xa9");
  FakeAnswer answer;
  answer.headers = {{"Content-Type", "text/event-stream"}};
  // The second line is split inside its "é", and the last line has no line feed.
  const std::size_t cut = second.find("\xc3\xa9") + 1;
  // A chunk's delay passes before it is sent, so the pieces tend to arrive in separate reads. The
  // final text follows [DONE] on purpose, to show that reading goes on to the end of the body.
  answer.chunks = {{first.substr(0, 10), {}},
                   {first.substr(10) + "\r\n", 20ms},
                   {second.substr(0, cut), 20ms},
                   {second.substr(cut), 20ms},
                   {"data: [DONE]\n" + data(text_part("!")), 20ms}};
  RecordingSink sink;
  auto r = run(answer, sink);
  ASSERT_TRUE(r) << unexpected_message(r.error());
  EXPECT_EQ(r->text, "Bonjour \xc3\xa9t\xc3\xa9!");
  // The accumulator emits no done event itself; it is added by the chat call after the stream has
  // ended well. The second entry is not a raw string because \x escapes would stay literal there.
  EXPECT_EQ(sink.events,
            (std::vector<std::string>{R"({"kind":"textDelta","text":"Bonj"})",
                                      "{\"kind\":\"textDelta\",\"text\":\"our \xc3\xa9t\xc3\xa9\"}",
                                      R"({"kind":"textDelta","text":"!"})", R"({"kind":"done"})"}));
  const auto request = fake_.requests().at(0);
  EXPECT_EQ(request.path, "/v1beta/models/gemini-flash-latest:streamGenerateContent");
  EXPECT_EQ(request.query, "alt=sse");
  // The key travels in this header, and the exact match on the query above shows that it is not in
  // the URL too.
  EXPECT_EQ(request.headers.at("x-goog-api-key"), "k");
}

// A listener must not take a failed chat for a finished one, so no failure may be followed by a
// done event.
TEST_F(ChatOverTheWire, NoDoneOnFailure) {
  struct Case {
    int status;
    std::string body;
    std::string error;
  };
  // The 400 body is broken over two lines, so its message can be read only if the streamed lines
  // are put together again. The last two show that status 200 is still a failure when no usable
  // candidate came.
  const std::vector<Case> cases = {
      {429, R"({"error":{"message":"quota"}})", "AI rate limit reached. Try again in a moment."},
      {400, "{\"error\":\n{\"message\": \"bad turn\"}}\n", "Gemini rejected the request (HTTP 400): bad turn"},
      {200, "", "Gemini returned an unexpected response."},
      {200, R"(data: {"candidates":[{"finishReason":"SAFETY"}]})", "Gemini returned an unexpected response."},
  };
  for (const Case& c : cases) {
    FakeAnswer answer;
    answer.status = c.status;
    answer.chunks = {{c.body, {}}};
    RecordingSink sink;
    auto r = run(answer, sink);
    ASSERT_FALSE(r);
    EXPECT_EQ(unexpected_message(r.error()), c.error);
    // Searching the whole event text is enough here, as none of the bodies contains the word
    // "done".
    for (const auto& e : sink.events) EXPECT_EQ(e.find("done"), std::string::npos) << e;
  }
}

// Fixes the order of the checks: provider name, then messages, then key. Each step passes the
// earlier checks and fails the next, until the last call succeeds.
TEST(AiChatWith, ChecksInOrder) {
  // Answers chat() alone with success and remembers the key it was given; the suggest methods
  // return errors.
  struct NoProvider : provider::Provider {
    Result<std::string> suggest(const std::string&, const provider::SuggestRequest&) override {
      return unexpected(AppError::unexpected("unused"));
    }
    Result<std::vector<std::string>> suggest_batch(const std::string&,
                                                   const provider::BatchSuggestRequest&) override {
      return unexpected(AppError::unexpected("unused"));
    }
    Result<chat::ChatResponse> chat(const std::string& key, const chat::ChatRequest&,
                                    chat::ChatEventSink&) override {
      seen_key = key;
      return chat::ChatResponse{"ok", {}};
    }
    std::string seen_key;
  };
  tolvane_tests::FakeKeychain keychain;
  NoProvider provider;
  RecordingSink sink;

  // Names are compared with case, so "Gemini" is unknown. The request has no messages either,
  // which shows that the name is checked first.
  auto unknown = chat::ai_chat_with(keychain, provider, chat::ChatRequest{"Gemini", {}, {}, {}}, sink);
  EXPECT_EQ(unexpected_message(unknown.error()), "Unknown AI provider: Gemini");
  auto empty = chat::ai_chat_with(keychain, provider, request_of({}), sink);
  EXPECT_EQ(unexpected_message(empty.error()), "Chat request must include at least one message.");
  // Both requests were turned down before the keychain was read, so a bad request costs no
  // keychain access.
  EXPECT_EQ(keychain.calls, 0);
  auto no_key = chat::ai_chat_with(keychain, provider, request_of({chat::UserMessage{"q"}}), sink);
  EXPECT_EQ(unexpected_message(no_key.error()), "AI key not configured. Open Settings to add one.");
  // Stored only now, because the call above needs the entry to be missing. The blanks around the
  // value must be gone when the provider sees it.
  keychain.items[{"tolvane", "ai-provider-gemini"}] = " key ";
  auto ok = chat::ai_chat_with(keychain, provider, request_of({chat::UserMessage{"q"}}), sink);
  ASSERT_TRUE(ok);
  EXPECT_EQ(provider.seen_key, "key");
}

// Checks which members of the JSON records may be missing or null, and how the same gaps are
// written back.
TEST(ChatRecords, ReadingAndWriting) {
  // For an assistant, a null text and a missing one both read as no text, and a missing toolCalls
  // reads as an empty list. The absent tools member likewise gives an empty list.
  auto request = chat::read_chat_request(json::parse(R"({
    "provider": "gemini", "systemPrompt": null,
    "messages": [
      {"role": "user", "text": "q"},
      {"role": "assistant", "text": null},
      {"role": "assistant", "toolCalls": [{"id": "1", "name": "f", "args": {}}]},
      {"role": "tool", "results": [{"id": "1", "name": "f", "result": null}]}
    ]})"));
  ASSERT_TRUE(request) << request.error();
  EXPECT_TRUE(request->tools.empty());
  EXPECT_EQ(request->system_prompt, std::nullopt);
  ASSERT_EQ(request->messages.size(), 4u);
  const auto& assistant = std::get<chat::AssistantMessage>(request->messages[1]);
  EXPECT_EQ(assistant.text, std::nullopt);
  EXPECT_TRUE(assistant.tool_calls.empty());
  EXPECT_EQ(std::get<chat::AssistantMessage>(request->messages[2]).tool_calls[0].thought_signature,
            std::nullopt);

  // All four are valid JSON, so the refusal comes from the record reader: no role, an unknown
  // role, no messages, and a tool message without results.
  for (const char* bad : {R"({"provider":"gemini","messages":[{"text":"q"}]})",
                          R"({"provider":"gemini","messages":[{"role":"system","text":"q"}]})",
                          R"({"provider":"gemini"})",
                          R"({"provider":"gemini","messages":[{"role":"tool"}]})"}) {
    EXPECT_FALSE(chat::read_chat_request(json::parse(bad))) << bad;
  }

  chat::ChatResponse response{std::nullopt,
                              {chat::ChatToolCall{"a", "f", json::object(), std::nullopt},
                               chat::ChatToolCall{"b", "g", json{{"x", 1}}, "sig"}}};
  // A missing text is written as null, but a missing signature is left out. The members keep a
  // fixed order, id before args, which sorting by name would not give.
  EXPECT_EQ(chat::to_json(response).dump(),
            R"({"text":null,"toolCalls":[{"id":"a","name":"f","args":{}},{"id":"b","name":"g","args":{"x":1},"thoughtSignature":"sig"}]})");
}

}  // namespace
}  // namespace tolvane_lib::ai::gemini_chat
