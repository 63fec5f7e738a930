#pragma once

#include <optional>
#include <string>

#include "ai/provider.h"

namespace tolvane_lib::ai::prompt {

/// The text sent to the model and the optional system instruction beside it.
struct ProviderPrompt {
  std::string prompt;
  std::optional<std::string> system;
};

/// The single-cell prompt for the request's intent; no line feed after its closing line.
ProviderPrompt build_prompt(const provider::SuggestRequest& request);

/// The batch prompt: instructions, the items as a JSON-like list, the target's rules block.
ProviderPrompt build_batch_prompt(const provider::BatchSuggestRequest& request);

/// Appends "Key path: `{namespace}:{keyPath}`" (with its plural variant) and a line feed.
void push_key_line(std::string& out, const std::string& namespace_, const std::string& key_path,
                   const std::optional<std::string>& variant_suffix);

/// Appends the rules block for `language_label` when `language_prompt` is non-empty.
void push_language_rules(std::string& out, const std::string& language_label,
                         const std::optional<std::string>& language_prompt);

/// The target language's rules block of a request.
template <class Request>
void push_target_rules(std::string& out, const Request& request);

/// "Name (`code`)" with a non-empty name, else "`code`".
std::string language_label(const std::string& code, const std::optional<std::string>& name);

/// The text as a JSON string literal, quotes included; non-ASCII is copied unchanged.
std::string json_string(const std::string& text);

}  // namespace tolvane_lib::ai::prompt
