/*
 * Converts suggestion requests from JSON into structs and responses from structs into JSON. Each
 * request reader wraps the value in Fields, then pulls the fields one at a time, giving both a
 * position and a camelCase name so that objects and arrays share one path. The first field that
 * fails ends the reader with its reason, and no partly filled request is returned. The batch
 * reader hands its list to the item reader.
 */
#include "ai/provider.h"

#include "ai/records.h"
#include "base/json_mismatch.h"

namespace tolvane_lib::ai::provider {

using records::Fields;

nlohmann::ordered_json to_json(const SuggestResponse& response) {
  nlohmann::ordered_json j;
  j["text"] = response.text;
  return j;
}

nlohmann::ordered_json to_json(const BatchSuggestResponse& response) {
  nlohmann::ordered_json j;
  j["texts"] = response.texts;
  return j;
}

// Matching is exact and case-sensitive, so "Translate" is an unknown variant.
Expected<Intent, std::string> read_intent(const nlohmann::json& value) {
  // This check must come first, because get_ref throws when the value is not a string.
  if (!value.is_string()) return unexpected(json_mismatch::invalid_type(value, "a string"));
  const auto& s = value.get_ref<const std::string&>();
  if (s == "translate") return Intent::Translate;
  if (s == "rephrase") return Intent::Rephrase;
  if (s == "shorten") return Intent::Shorten;
  if (s == "custom") return Intent::Custom;
  return unexpected("unknown variant `" + s +
                    "`, expected one of `translate`, `rephrase`, `shorten`, `custom`");
}


Expected<SuggestRequest, std::string> read_suggest_request(const nlohmann::json& value) {
  auto fields = Fields::of(value, "struct SuggestRequest");
  if (!fields) return unexpected(std::move(fields).error());
  const Fields& f = *fields;
  SuggestRequest r;
  // The numbers are array positions and must follow the struct's declared order. For example,
  // ["gemini","en","fr",null,null] gets past the two optional names and fails at position 5 with
  // "missing field `sourceText`".
  TOLVANE_TRY_FIELD(r.provider, f.text(0, "provider"));
  TOLVANE_TRY_FIELD(r.source_lang, f.text(1, "sourceLang"));
  TOLVANE_TRY_FIELD(r.target_lang, f.text(2, "targetLang"));
  TOLVANE_TRY_FIELD(r.source_lang_name, f.optional_text(3, "sourceLangName"));
  TOLVANE_TRY_FIELD(r.target_lang_name, f.optional_text(4, "targetLangName"));
  TOLVANE_TRY_FIELD(r.source_text, f.text(5, "sourceText"));
  TOLVANE_TRY_FIELD(r.current_target_text, f.optional_text(6, "currentTargetText"));
  TOLVANE_TRY_FIELD(r.system_prompt, f.optional_text(7, "systemPrompt"));
  TOLVANE_TRY_FIELD(r.language_prompt, f.optional_text(8, "languagePrompt"));
  TOLVANE_TRY_FIELD(r.key_path, f.text(9, "keyPath"));
  TOLVANE_TRY_FIELD(r.namespace_, f.text(10, "namespace"));
  TOLVANE_TRY_FIELD(r.variant_suffix, f.optional_text(11, "variantSuffix"));
  // Absent and null both leave the intent empty; a value of another type or an unknown word fails
  // the whole request.
  if (const auto* intent = f.find(12, "intent"); intent && !intent->is_null()) {
    TOLVANE_TRY_FIELD(r.intent, read_intent(*intent));
  }
  TOLVANE_TRY_FIELD(r.custom_instruction, f.optional_text(13, "customInstruction"));
  return r;
}

Expected<BatchSuggestItem, std::string> read_batch_item(const nlohmann::json& value) {
  auto fields = Fields::of(value, "struct BatchSuggestItem");
  if (!fields) return unexpected(std::move(fields).error());
  const Fields& f = *fields;
  BatchSuggestItem item;
  TOLVANE_TRY_FIELD(item.source_text, f.text(0, "sourceText"));
  TOLVANE_TRY_FIELD(item.current_target_text, f.optional_text(1, "currentTargetText"));
  TOLVANE_TRY_FIELD(item.key_path, f.text(2, "keyPath"));
  TOLVANE_TRY_FIELD(item.namespace_, f.text(3, "namespace"));
  TOLVANE_TRY_FIELD(item.variant_suffix, f.optional_text(4, "variantSuffix"));
  return item;
}

// Positions match the single request only up to 4; with no source text here, the system prompt
// moves from 7 to 5.
Expected<BatchSuggestRequest, std::string> read_batch_request(const nlohmann::json& value) {
  auto fields = Fields::of(value, "struct BatchSuggestRequest");
  if (!fields) return unexpected(std::move(fields).error());
  const Fields& f = *fields;
  BatchSuggestRequest r;
  TOLVANE_TRY_FIELD(r.provider, f.text(0, "provider"));
  TOLVANE_TRY_FIELD(r.source_lang, f.text(1, "sourceLang"));
  TOLVANE_TRY_FIELD(r.target_lang, f.text(2, "targetLang"));
  TOLVANE_TRY_FIELD(r.source_lang_name, f.optional_text(3, "sourceLangName"));
  TOLVANE_TRY_FIELD(r.target_lang_name, f.optional_text(4, "targetLangName"));
  TOLVANE_TRY_FIELD(r.system_prompt, f.optional_text(5, "systemPrompt"));
  TOLVANE_TRY_FIELD(r.language_prompt, f.optional_text(6, "languagePrompt"));
  const auto* items = f.find(7, "items");
  // Only an absent list is reported as missing. A null is found and then refused by list_of as not
  // a sequence, while an empty list is accepted.
  if (items == nullptr) return unexpected(records::missing_field("items"));
  // One unreadable item rejects the whole batch.
  TOLVANE_TRY_FIELD(r.items, records::list_of<BatchSuggestItem>(*items, read_batch_item));
  return r;
}

}  // namespace tolvane_lib::ai::provider
