/*
 * Builds the text prompts for translating one string or a batch, and quotes strings as JSON. Both
 * builders first form language labels, then add the task, the text to work on and the target
 * language's rules, and pair the result with the optional system prompt. The single prompt puts
 * texts in fenced blocks, whereas the batch prompt lists its items as a JSON array and asks for an
 * array back. Everything is appended to a local string, so nothing is shared between calls.
 */
#include "ai/prompt.h"

#include <cstdio>

#include "base/ascii.h"

namespace tolvane_lib::ai::prompt {

using provider::BatchSuggestRequest;
using provider::Intent;
using provider::SuggestRequest;

namespace {

constexpr const char* kClosingLine =
    "Preserve any `{{interpolations}}` and HTML tags exactly. Reply with only the translated "
    "string \u2014 no commentary, no quotes, no markdown.";

// Treats an empty string like an absent one, so optional parts of a prompt leave no empty label or
// block behind.
bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

void push_fenced(std::string& out, const std::string& label, const std::string& content) {
  out += label;
  out += "\n```\n";
  out += content;
  out += "\n```\n";
}

std::optional<std::string> system_text(const std::optional<std::string>& system_prompt) {
  // An empty system prompt becomes nullopt, so the receiver has one form of "none" to handle.
  return present(system_prompt) ? system_prompt : std::nullopt;
}

}  // namespace

// Code "de" with the name "German" gives "German (`de`)"; without a name it gives "`de`".
std::string language_label(const std::string& code, const std::optional<std::string>& name) {
  if (present(name)) return *name + " (`" + code + "`)";
  return "`" + code + "`";
}

// For namespace "common", key "items" and suffix "other" the line reads: Key path: `common:items`
// (plural variant `other`).
void push_key_line(std::string& out, const std::string& namespace_, const std::string& key_path,
                   const std::optional<std::string>& variant_suffix) {
  out += "Key path: `" + namespace_ + ":" + key_path + "`";
  if (present(variant_suffix)) out += " (plural variant `" + *variant_suffix + "`)";
  out += "\n";
}

void push_language_rules(std::string& out, const std::string& language_label,
                         const std::optional<std::string>& language_prompt) {
  if (!present(language_prompt)) return;
  out += "\n";
  push_fenced(out,
              language_label + " rules \u2014 these override any conflicting instruction above:",
              *language_prompt);
}

template <class Request>
void push_target_rules(std::string& out, const Request& request) {
  push_language_rules(out, language_label(request.target_lang, request.target_lang_name),
                      request.language_prompt);
}
// The template is defined in this source file, so these instantiations are what other source files
// link against; a further request type needs its own line here.
template void push_target_rules(std::string&, const SuggestRequest&);
template void push_target_rules(std::string&, const BatchSuggestRequest&);

ProviderPrompt build_prompt(const SuggestRequest& r) {
  const std::string source = language_label(r.source_lang, r.source_lang_name);
  const std::string target = language_label(r.target_lang, r.target_lang_name);
  const std::string current = r.current_target_text.value_or("");
  std::string out;
  auto key_line = [&] { push_key_line(out, r.namespace_, r.key_path, r.variant_suffix); };

  // No intent is handled as Translate, but the two are not the same: see the test of r.intent
  // below.
  switch (r.intent.value_or(Intent::Translate)) {
    case Intent::Translate:
      out += "Translate from " + source + " to " + target + ".\n";
      key_line();
      out += "\n";
      push_fenced(out, "Source text:", r.source_text);
      // An explicit Translate works from the source alone; the existing translation is shown just
      // when no intent was given.
      if (!r.intent && present(r.current_target_text)) {
        out += "\n";
        push_fenced(out, "Current translation:", current);
        out += "Improve it for " + source + " to " + target + " or replace it as needed.\n";
      }
      break;
    case Intent::Rephrase:
      out += "Rephrase the following " + target +
             " text. Keep the same meaning and return only the rephrased string.\n";
      key_line();
      out += "\n";
      // Rephrase and Shorten work on the existing translation and leave out the source; without a
      // translation the block is empty.
      push_fenced(out, "Text to rephrase:", current);
      break;
    case Intent::Shorten:
      out += "Shorten the following " + target +
             " text while keeping its meaning. Return only the shortened string.\n";
      key_line();
      out += "\n";
      push_fenced(out, "Text to shorten:", current);
      break;
    case Intent::Custom:
      out += r.custom_instruction.value_or("") + "\n";
      out += "\n";
      key_line();
      out += "\n";
      push_fenced(out, "Source (" + source + "):", r.source_text);
      // The custom instruction may refer to either text, so both are labelled with their language,
      // and the current one is left out when empty.
      if (present(r.current_target_text)) {
        out += "\n";
        push_fenced(out, "Current (" + target + "):", current);
      }
      break;
  }
  // Follows the task because the heading of the rules says they override the instructions above.
  push_target_rules(out, r);
  out += "\n";
  out += kClosingLine;
  return ProviderPrompt{std::move(out), system_text(r.system_prompt)};
}

ProviderPrompt build_batch_prompt(const BatchSuggestRequest& r) {
  const std::string source = language_label(r.source_lang, r.source_lang_name);
  const std::string target = language_label(r.target_lang, r.target_lang_name);
  std::string out;
  out += "Translate the following items from " + source + " to " + target + ".\n";
  out +=
      "Preserve any `{{interpolations}}` and HTML tags exactly. For items with a \"current\" "
      "field, improve or replace it as needed.\n";
  out +=
      "Reply with ONLY a JSON array of strings \u2014 one translated string per input item, in the "
      "same order. No commentary, no extra fields, no markdown wrapping.\n";
  out += "\nItems:\n[\n";
  for (std::size_t i = 0; i < r.items.size(); ++i) {
    const auto& item = r.items[i];
    // The id is the item's position from 0, matching the order asked of the reply. A plain item
    // reads {"id": 0, "key": "common:save", "source": "Save"}; variant and current appear when
    // they are not empty.
    out += "  {\"id\": " + std::to_string(i);
    out += ", \"key\": " + json_string(item.namespace_ + ":" + item.key_path);
    if (present(item.variant_suffix)) out += ", \"variant\": " + json_string(*item.variant_suffix);
    out += ", \"source\": " + json_string(item.source_text);
    if (present(item.current_target_text)) {
      out += ", \"current\": " + json_string(*item.current_target_text);
    }
    out += "}";
    // JSON allows no comma after the last element.
    if (i + 1 < r.items.size()) out += ",";
    out += "\n";
  }
  out += "]\n";
  push_target_rules(out, r);
  return ProviderPrompt{std::move(out), system_text(r.system_prompt)};
}

// Returns the text with its surrounding quotes. Bytes from 0x80 up are copied unchanged, so UTF-8
// text stays readable instead of turning into escapes.
std::string json_string(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace tolvane_lib::ai::prompt
