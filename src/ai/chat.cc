/*
 * Turns chat requests from JSON into typed values, turns replies and stream events back into JSON,
 * and runs one chat call. Reading starts at read_chat_request, which hands each list element to
 * the reader for its type; a failure travels up as a plain string. ai_chat_with takes the finished
 * request, checks it, fetches the key and leaves the conversation to the provider, which gets the
 * sink for its events. Output is built as ordered_json, so members appear in the order in which
 * they are assigned here.
 */
#include "ai/chat.h"

#include "ai/keys.h"
#include "ai/provider.h"
#include "ai/records.h"
#include "base/json_mismatch.h"

namespace tolvane_lib::ai::chat {

using records::Fields;

nlohmann::ordered_json to_json(const ChatToolCall& call) {
  nlohmann::ordered_json j;
  j["id"] = call.id;
  j["name"] = call.name;
  j["args"] = call.args;
  // The member is left out when there is no signature, unlike "text" in a response, which is
  // written as null.
  if (call.thought_signature) j["thoughtSignature"] = *call.thought_signature;
  return j;
}

nlohmann::ordered_json to_json(const ChatResponse& response) {
  nlohmann::ordered_json j;
  // A default-constructed JSON value is null, so "text" is present in every response.
  j["text"] = response.text ? nlohmann::ordered_json(*response.text) : nlohmann::ordered_json();
  j["toolCalls"] = nlohmann::ordered_json::array();
  for (const auto& call : response.tool_calls) j["toolCalls"].push_back(to_json(call));
  return j;
}

nlohmann::ordered_json text_delta_event(const std::string& text) {
  nlohmann::ordered_json j;
  j["kind"] = "textDelta";
  j["text"] = text;
  return j;
}

nlohmann::ordered_json tool_call_event(const std::string& id, const std::string& name,
                                       const nlohmann::json& args) {
  nlohmann::ordered_json j;
  j["kind"] = "toolCall";
  j["id"] = id;
  j["name"] = name;
  j["args"] = args;
  return j;
}

// One pair that starts with a string makes an object, {"kind":"done"}, and not an array.
nlohmann::ordered_json done_event() { return nlohmann::ordered_json{{"kind", "done"}}; }

namespace {

// Each field is asked for by position and name; keep the two in step when a field is added or
// moved.
Expected<ChatToolCall, std::string> read_tool_call(const nlohmann::json& value) {
  auto fields = Fields::of(value, "struct ChatToolCall");
  if (!fields) return unexpected(std::move(fields).error());
  ChatToolCall call;
  TOLVANE_TRY_FIELD(call.id, fields->text(0, "id"));
  TOLVANE_TRY_FIELD(call.name, fields->text(1, "name"));
  TOLVANE_TRY_FIELD(call.args, fields->any(2, "args"));
  TOLVANE_TRY_FIELD(call.thought_signature, fields->optional_text(3, "thoughtSignature"));
  return call;
}

Expected<ChatToolResult, std::string> read_tool_result(const nlohmann::json& value) {
  auto fields = Fields::of(value, "struct ChatToolResult");
  if (!fields) return unexpected(std::move(fields).error());
  ChatToolResult result;
  TOLVANE_TRY_FIELD(result.id, fields->text(0, "id"));
  TOLVANE_TRY_FIELD(result.name, fields->text(1, "name"));
  TOLVANE_TRY_FIELD(result.result, fields->any(2, "result"));
  return result;
}

Expected<ChatToolDeclaration, std::string> read_tool_declaration(const nlohmann::json& value) {
  auto fields = Fields::of(value, "struct ChatToolDeclaration");
  if (!fields) return unexpected(std::move(fields).error());
  ChatToolDeclaration declaration;
  TOLVANE_TRY_FIELD(declaration.name, fields->text(0, "name"));
  TOLVANE_TRY_FIELD(declaration.description, fields->text(1, "description"));
  TOLVANE_TRY_FIELD(declaration.parameters, fields->any(2, "parameters"));
  return declaration;
}

}  // namespace

Expected<ChatMessage, std::string> read_chat_message(const nlohmann::json& value) {
  // This has to come before the lookup: find() on a value that is no object just returns end(),
  // and a number or a list would then be reported as a missing `role`.
  if (!value.is_object()) return unexpected(json_mismatch::invalid_type(value, "internally tagged enum ChatMessage"));
  auto role = value.find("role");
  if (role == value.end()) return unexpected(std::string("missing field `role`"));
  if (!role->is_string()) return unexpected(json_mismatch::invalid_type(*role, "a string"));
  const auto& name = role->get_ref<const std::string&>();
  // The unchecked use of `fields` below relies on the object test above. Positions start again at
  // 0 for each role, and `role` itself is not counted.
  auto fields = Fields::of(value, "a message");
  if (name == "user") {
    UserMessage m;
    TOLVANE_TRY_FIELD(m.text, fields->text(0, "text"));
    return ChatMessage(std::move(m));
  }
  if (name == "assistant") {
    AssistantMessage m;
    TOLVANE_TRY_FIELD(m.text, fields->optional_text(0, "text"));
    // A missing "toolCalls" and an explicit null both leave the list empty.
    if (const auto* calls = fields->find(1, "toolCalls"); calls && !calls->is_null()) {
      TOLVANE_TRY_FIELD(m.tool_calls, records::list_of<ChatToolCall>(*calls, read_tool_call));
    }
    return ChatMessage(std::move(m));
  }
  if (name == "tool") {
    ToolMessage m;
    // Unlike "toolCalls", this list is required, and a null gets no exemption here: it goes on to
    // list_of like any other value.
    const auto* results = fields->find(0, "results");
    if (results == nullptr) return unexpected(records::missing_field("results"));
    TOLVANE_TRY_FIELD(m.results, records::list_of<ChatToolResult>(*results, read_tool_result));
    return ChatMessage(std::move(m));
  }
  return unexpected("unknown variant `" + name + "`, expected one of `user`, `assistant`, `tool`");
}

Expected<ChatRequest, std::string> read_chat_request(const nlohmann::json& value) {
  auto fields = Fields::of(value, "struct ChatRequest");
  if (!fields) return unexpected(std::move(fields).error());
  ChatRequest request;
  TOLVANE_TRY_FIELD(request.provider, fields->text(0, "provider"));
  TOLVANE_TRY_FIELD(request.system_prompt, fields->optional_text(1, "systemPrompt"));
  // Only the presence of the list is tested here. An empty one passes to list_of, and ai_chat_with
  // is where a request without messages is refused.
  const auto* messages = fields->find(2, "messages");
  if (messages == nullptr) return unexpected(records::missing_field("messages"));
  TOLVANE_TRY_FIELD(request.messages, records::list_of<ChatMessage>(*messages, read_chat_message));
  // Absent or null tools mean a request that declares none.
  if (const auto* tools = fields->find(3, "tools"); tools && !tools->is_null()) {
    TOLVANE_TRY_FIELD(request.tools,
                      records::list_of<ChatToolDeclaration>(*tools, read_tool_declaration));
  }
  return request;
}

Result<ChatResponse> ai_chat_with(secrets::Keychain& keychain, provider::Provider& provider,
                                  const ChatRequest& request, ChatEventSink& sink) {
  if (auto ok = check_provider(request.provider); !ok) return unexpected(std::move(ok).error());
  if (request.messages.empty()) {
    return unexpected(AppError::unexpected("Chat request must include at least one message."));
  }
  // The key is fetched last, so a request with an unknown provider or no messages is turned down
  // without touching the keychain.
  auto key = read_provider_key(request.provider, keychain);
  if (!key) return unexpected(std::move(key).error());
  return provider.chat(*key, request, sink);
}

}  // namespace tolvane_lib::ai::chat
