#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/chat.h"

namespace tolvane_lib::ai::gemini_chat {

/// The chat keeps at most this much of the body, only to word an error for a status other than
/// 200; an endless answer must not grow it.
inline constexpr std::size_t kMaxErrorBodyBytes = 64 * 1024;

/// The chat's system instruction: the request's prompt (when not empty), a blank line and the
/// model's self-description.
std::string system_instruction(const std::optional<std::string>& system_prompt);

/// The streamGenerateContent body for a request; members sorted.
nlohmann::json build_chat_body(const chat::ChatRequest& request);

/// A JSON-schema value reduced to what the model accepts: types upper-cased, only type, enum,
/// format, nullable, required, description, items and non-empty properties kept.
nlohmann::json to_gemini_schema(const nlohmann::json& value);

/// The Gemini content for one message, or nothing when it maps to no part.
std::optional<nlohmann::json> contents_for(const chat::ChatMessage& message);

/// The state of one streamed answer: reply text, tool calls and whether a line carried a
/// usable candidate.
class StreamAccumulator {
 public:
  /// Consumes one line of the event stream and emits its events at once; never fails. An
  /// unreadable line (bad JSON, a repeated member, a call without a name) is ignored.
  void push_line(std::string_view line, chat::ChatEventSink& sink);
  /// The response, or "Gemini returned an unexpected response." when no line had a candidate.
  Result<chat::ChatResponse> finish() const;

 private:
  std::string text_;
  std::vector<chat::ChatToolCall> tool_calls_;
  bool candidate_seen_ = false;
};

}  // namespace tolvane_lib::ai::gemini_chat
