#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/chat.h"
#include "base/expected.h"
#include "core/app_error.h"

namespace tolvane_lib::ai::provider {

/// What a suggestion asks for; absent means translate, offering a current text for improvement.
enum class Intent { Translate, Rephrase, Shorten, Custom };

/// One cell to suggest for.
struct SuggestRequest {
  std::string provider;
  std::string source_lang;
  std::string target_lang;
  std::optional<std::string> source_lang_name;
  std::optional<std::string> target_lang_name;
  std::string source_text;
  std::optional<std::string> current_target_text;
  std::optional<std::string> system_prompt;
  std::optional<std::string> language_prompt;
  std::string key_path;
  std::string namespace_;
  std::optional<std::string> variant_suffix;
  std::optional<Intent> intent;
  std::optional<std::string> custom_instruction;
};

/// One cell of a batch.
struct BatchSuggestItem {
  std::string source_text;
  std::optional<std::string> current_target_text;
  std::string key_path;
  std::string namespace_;
  std::optional<std::string> variant_suffix;
};

/// Many cells of one target language.
struct BatchSuggestRequest {
  std::string provider;
  std::string source_lang;
  std::string target_lang;
  std::optional<std::string> source_lang_name;
  std::optional<std::string> target_lang_name;
  std::optional<std::string> system_prompt;
  std::optional<std::string> language_prompt;
  std::vector<BatchSuggestItem> items;
};

struct SuggestResponse {
  std::string text;
};

struct BatchSuggestResponse {
  std::vector<std::string> texts;
};

nlohmann::ordered_json to_json(const SuggestResponse& response);
nlohmann::ordered_json to_json(const BatchSuggestResponse& response);
inline void to_json(nlohmann::ordered_json& j, const SuggestResponse& r) { j = to_json(r); }
inline void to_json(nlohmann::ordered_json& j, const BatchSuggestResponse& r) { j = to_json(r); }

/// Readers of the requests: an object with camelCase members or an array of the fields in
/// declared order; the error is the reason as the bridge passes it on.
Expected<Intent, std::string> read_intent(const nlohmann::json& value);
Expected<SuggestRequest, std::string> read_suggest_request(const nlohmann::json& value);
Expected<BatchSuggestItem, std::string> read_batch_item(const nlohmann::json& value);
Expected<BatchSuggestRequest, std::string> read_batch_request(const nlohmann::json& value);

/// An AI service. Each operation is given the AI key; the one implementation is
/// gemini::GeminiProvider.
class Provider {
 public:
  virtual ~Provider() = default;
  virtual Result<std::string> suggest(const std::string& key, const SuggestRequest& request) = 0;
  virtual Result<std::vector<std::string>> suggest_batch(const std::string& key,
                                                         const BatchSuggestRequest& request) = 0;
  /// Streams the reply's events into `sink` as they arrive; "done" last, only on success.
  virtual Result<chat::ChatResponse> chat(const std::string& key, const chat::ChatRequest& request,
                                          chat::ChatEventSink& sink) = 0;
};

}  // namespace tolvane_lib::ai::provider
