#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/chat_event_sink.h"
#include "ai/secrets.h"
#include "base/expected.h"
#include "core/app_error.h"

namespace tolvane_lib::ai::provider {
class Provider;
}

namespace tolvane_lib::ai::chat {

/// One function call of the model; the id and signature are opaque and come back unchanged.
struct ChatToolCall {
  std::string id;
  std::string name;
  nlohmann::json args;
  std::optional<std::string> thought_signature;
  bool operator==(const ChatToolCall&) const = default;
};

struct ChatToolResult {
  std::string id;
  std::string name;
  nlohmann::json result;
};

struct ChatToolDeclaration {
  std::string name;
  std::string description;
  nlohmann::json parameters;
};

struct UserMessage {
  std::string text;
};
struct AssistantMessage {
  std::optional<std::string> text;
  std::vector<ChatToolCall> tool_calls;
};
struct ToolMessage {
  std::vector<ChatToolResult> results;
};
using ChatMessage = std::variant<UserMessage, AssistantMessage, ToolMessage>;

struct ChatRequest {
  std::string provider;
  std::optional<std::string> system_prompt;
  std::vector<ChatMessage> messages;
  std::vector<ChatToolDeclaration> tools;
};

/// The complete reply: text null when there was none (or only white space).
struct ChatResponse {
  std::optional<std::string> text;
  std::vector<ChatToolCall> tool_calls;
  bool operator==(const ChatResponse&) const = default;
};

/// The call as written inside a response: no "thoughtSignature" member when there is none.
nlohmann::ordered_json to_json(const ChatToolCall& call);
nlohmann::ordered_json to_json(const ChatResponse& response);
inline void to_json(nlohmann::ordered_json& j, const ChatResponse& r) { j = to_json(r); }

/// The stream events, members in declared order.
nlohmann::ordered_json text_delta_event(const std::string& text);
nlohmann::ordered_json tool_call_event(const std::string& id, const std::string& name,
                                       const nlohmann::json& args);
nlohmann::ordered_json done_event();

/// Reads the command's `req`; the error is the reason the bridge passes on.
Expected<ChatRequest, std::string> read_chat_request(const nlohmann::json& value);
Expected<ChatMessage, std::string> read_chat_message(const nlohmann::json& value);

/// The command's logic: provider check, at least one message, the key, then the provider's
/// chat, whose events reach `sink`.
Result<ChatResponse> ai_chat_with(secrets::Keychain& keychain, provider::Provider& provider,
                                  const ChatRequest& request, ChatEventSink& sink);

}  // namespace tolvane_lib::ai::chat
