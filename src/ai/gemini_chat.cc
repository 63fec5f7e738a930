/*
 * Runs a chat turn over Gemini's streaming endpoint. The request side converts the message
 * history, system text and tool schemas into one JSON body. The answer side takes the stream line
 * by line: each data line is parsed and checked as a whole, then its text and tool calls go to the
 * sink at once and are also gathered in the accumulator. When the stream has ended, the gathered
 * state becomes the final response. Lines must arrive in order, and finish is meant to follow the
 * last of them.
 */
#include "ai/gemini_chat.h"

#include <algorithm>
#include <cctype>

#include "ai/gemini.h"
#include "ai/strict_json.h"
#include "base/ascii.h"
#include "logging/logging.h"

namespace tolvane_lib::ai::gemini_chat {

using json = nlohmann::json;
using chat::ChatEventSink;
using chat::ChatResponse;
using chat::ChatToolCall;

namespace {

// Lists the members read from each stream line. The signature entries carry two spellings because
// both are accepted. The shapes are static and built from the inside out, since each outer one
// keeps a pointer to the one it contains.
const strict_json::Shape& envelope_shape() {
  static const strict_json::Shape call{{{{"name"}, nullptr},
                                        {{"args"}, nullptr},
                                        {{"id"}, nullptr},
                                        {{"thoughtSignature", "thought_signature"}, nullptr}}};
  static const strict_json::Shape part{{{{"text"}, nullptr},
                                        {{"thought"}, nullptr},
                                        {{"functionCall"}, &call},
                                        {{"thoughtSignature", "thought_signature"}, nullptr}}};
  static const strict_json::Shape content{{{{"parts"}, &part}}};
  static const strict_json::Shape candidate{{{{"content"}, &content}}};
  static const strict_json::Shape root{{{{"candidates"}, &candidate}}};
  return root;
}

/// A member that must have a type when present; null counts as absent.
enum class Type { Text, Boolean, Object, List };

bool has_type(const json& v, Type t) {
  switch (t) {
    case Type::Text: return v.is_string();
    case Type::Boolean: return v.is_boolean();
    case Type::Object: return v.is_object();
    case Type::List: return v.is_array();
  }
  return false;
}

/// Looks up an optional member: `ok` turns false when it is present with another type.
const json* optional_member(const json& object, std::initializer_list<const char*> names, Type t,
                            bool& ok) {
  // The spellings are tried in order and the first that is present and not null decides. A null
  // under the first name falls through to the second, while a wrong type stops the search.
  for (const char* name : names) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) continue;
    if (!has_type(*it, t)) {
      // Only ever set to false, never back to true, so a caller can make several lookups with one
      // flag and test it once at the end.
      ok = false;
      return nullptr;
    }
    return &*it;
  }
  return nullptr;
}

// The pointers refer into the parsed envelope and are valid only while it lives; push_line keeps
// it as a local for that reason. A null pointer means the member was absent or null.
struct Part {
  const json* text = nullptr;
  bool thought = false;
  const json* call = nullptr;
  const json* signature = nullptr;
};

/// Reads a part the way the record reader would: a wrong type anywhere spoils the whole line.
bool read_part(const json& value, Part& out) {
  if (!value.is_object()) return false;
  bool ok = true;
  out.text = optional_member(value, {"text"}, Type::Text, ok);
  const json* thought = optional_member(value, {"thought"}, Type::Boolean, ok);
  out.thought = thought && thought->get<bool>();
  out.call = optional_member(value, {"functionCall"}, Type::Object, ok);
  out.signature = optional_member(value, {"thoughtSignature", "thought_signature"}, Type::Text, ok);
  if (out.call) {
    auto name = out.call->find("name");
    // The name is the one required member of a call. Because it is verified here, push_line can
    // index it without looking again.
    if (name == out.call->end() || !name->is_string()) return false;
    // The results are dropped on purpose: these lookups only check types, so that a wrong one
    // clears the flag.
    optional_member(*out.call, {"id"}, Type::Text, ok);
    optional_member(*out.call, {"thoughtSignature", "thought_signature"}, Type::Text, ok);
  }
  return ok;
}

/// The parts of the first candidate, or nothing when the line carries no usable candidate.
std::optional<std::vector<Part>> first_candidate_parts(const json& envelope) {
  if (!envelope.is_object()) return std::nullopt;
  bool ok = true;
  const json* candidates = optional_member(envelope, {"candidates"}, Type::List, ok);
  // An empty list is treated like a missing one, so a line that carries only other data, such as
  // usage figures, is skipped.
  if (!ok || !candidates || candidates->empty()) return std::nullopt;
  std::optional<std::vector<Part>> first;
  // Later candidates are never used, yet they are read too, because a wrong type in one of them
  // rejects the line.
  for (std::size_t i = 0; i < candidates->size(); ++i) {
    const json& candidate = (*candidates)[i];
    if (!candidate.is_object()) return std::nullopt;
    const json* content = optional_member(candidate, {"content"}, Type::Object, ok);
    const json* parts = content ? optional_member(*content, {"parts"}, Type::List, ok) : nullptr;
    std::vector<Part> read;
    if (parts) {
      for (const json& p : *parts) {
        Part part;
        if (!read_part(p, part)) return std::nullopt;
        read.push_back(part);
      }
    }
    if (!ok) return std::nullopt;
    // Set only if the first candidate has a parts list. An empty list still counts and yields an
    // empty vector, which differs from nothing: it marks a candidate as seen.
    if (i == 0 && parts) first = std::move(read);
  }
  return first;
}

}  // namespace

std::string system_instruction(const std::optional<std::string>& system_prompt) {
  std::string about = std::string("About you: you are Google's Gemini, served as `") +
                      gemini::kModel +
                      "` through this desktop app on the user's own Gemini API key. If you are "
                      "asked which model you are, say exactly that \u2014 do not guess.";
  // The caller's prompt comes first, then a blank line, then the identity text. With no prompt the
  // identity text stands alone, so the result is never empty.
  if (system_prompt && !system_prompt->empty()) return *system_prompt + "\n\n" + about;
  return about;
}

// Keeps only the schema keywords named below and drops the rest at every depth. For example,
// {"type":"object","properties":{"q":{"type":"string","minLength":1}}} becomes
// {"type":"OBJECT","properties":{"q":{"type":"STRING"}}}. A value that isn't an object is returned
// unchanged.
json to_gemini_schema(const json& value) {
  if (!value.is_object()) return value;
  json out = json::object();
  for (auto it = value.begin(); it != value.end(); ++it) {
    const std::string& key = it.key();
    const json& v = it.value();
    if (key == "type") {
      if (v.is_string()) {
        std::string upper = v.get<std::string>();
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        out["type"] = upper;
      } else {
        // A type that isn't a string, such as a list of types, is copied without changing its
        // case.
        out["type"] = v;
      }
    } else if (key == "enum" || key == "format" || key == "nullable" || key == "required" ||
               key == "description") {
      out[key] = v;
    } else if (key == "items") {
      out["items"] = to_gemini_schema(v);
    } else if (key == "properties") {
      if (!v.is_object()) {
        out["properties"] = v;
      } else if (!v.empty()) {
        json props = json::object();
        // Property names are data, not keywords, so they are walked here and kept as they are;
        // only their values go through the filter. A property called "default" therefore survives.
        // An empty properties object is left out altogether.
        for (auto p = v.begin(); p != v.end(); ++p) props[p.key()] = to_gemini_schema(p.value());
        out["properties"] = std::move(props);
      }
    }
  }
  return out;
}

// Maps one message to one entry of the contents list, or to nothing when it would have no parts.
// Assistant turns get the role "model"; tool results go back under the role "user".
std::optional<json> contents_for(const chat::ChatMessage& message) {
  if (const auto* user = std::get_if<chat::UserMessage>(&message)) {
    return json{{"parts", json::array({json{{"text", user->text}}})}, {"role", "user"}};
  }
  if (const auto* assistant = std::get_if<chat::AssistantMessage>(&message)) {
    json parts = json::array();
    if (assistant->text && !assistant->text->empty()) parts.push_back(json{{"text", *assistant->text}});
    for (const auto& call : assistant->tool_calls) {
      json part{{"functionCall", json{{"args", call.args}, {"name", call.name}}}};
      // The signature received with a call is sent back beside functionCall, not inside it,
      // whichever of the two places it was read from.
      if (call.thought_signature) part["thoughtSignature"] = *call.thought_signature;
      parts.push_back(std::move(part));
    }
    if (parts.empty()) return std::nullopt;
    return json{{"parts", std::move(parts)}, {"role", "model"}};
  }
  // The two earlier branches have returned, so this must be a tool message; std::get would throw
  // for any other alternative.
  const auto& tool = std::get<chat::ToolMessage>(message);
  json parts = json::array();
  for (const auto& result : tool.results) {
    // The response is always sent as an object, so a bare value is wrapped: 42 becomes
    // {"output":42}, while an object passes through untouched.
    json response = result.result.is_object() ? result.result : json{{"output", result.result}};
    parts.push_back(
        json{{"functionResponse", json{{"name", result.name}, {"response", std::move(response)}}}});
  }
  if (parts.empty()) return std::nullopt;
  return json{{"parts", std::move(parts)}, {"role", "user"}};
}

json build_chat_body(const chat::ChatRequest& request) {
  json contents = json::array();
  for (const auto& message : request.messages) {
    // Messages that produce no parts are left out, so the list can be shorter than the history.
    if (auto content = contents_for(message)) contents.push_back(std::move(*content));
  }
  json body;
  body["contents"] = std::move(contents);
  body["generationConfig"] = json{{"temperature", 0.3}};
  body["systemInstruction"] =
      json{{"parts", json::array({json{{"text", system_instruction(request.system_prompt)}}})}};
  if (!request.tools.empty()) {
    json declarations = json::array();
    for (const auto& tool : request.tools) {
      json declaration{{"description", tool.description}, {"name", tool.name}};
      json schema = to_gemini_schema(tool.parameters);
      // The iterator is looked up only on an object, and the test below checks is_object again
      // before using it. It points into the schema, so it must not be used once the schema has
      // been moved.
      auto props = schema.is_object() ? schema.find("properties") : schema.end();
      // A tool without properties is declared by name and description only, with no parameters
      // member.
      if (schema.is_object() && props != schema.end() && props->is_object() && !props->empty()) {
        declaration["parameters"] = std::move(schema);
      }
      declarations.push_back(std::move(declaration));
    }
    body["toolConfig"] = json{{"functionCallingConfig", json{{"mode", "AUTO"}}}};
    body["tools"] = json::array({json{{"functionDeclarations", std::move(declarations)}}});
  }
  return body;
}

// Each data line is treated as a complete JSON document; nothing is carried over between lines.
// Blank lines, comments, other fields, the end marker and unreadable payloads are ignored without
// ending the stream.
void StreamAccumulator::push_line(std::string_view line, ChatEventSink& sink) {
  line = ascii::trim(line);
  if (line.size() < 5 || line.front() == ':' || line.substr(0, 5) != "data:") return;
  std::string_view payload = ascii::trim(line.substr(5));
  if (payload.empty() || payload == "[DONE]") return;
  auto envelope = strict_json::parse(payload, envelope_shape());
  if (!envelope) return;
  auto parts = first_candidate_parts(*envelope);
  if (!parts) return;
  // Set even if the parts list is empty, which lets finish tell an empty answer from a stream that
  // never held a usable candidate.
  candidate_seen_ = true;
  for (const Part& part : *parts) {
    // Calls are tested first, so a call in a part marked as thought is still reported.
    if (part.call) {
      const std::string& name = (*part.call)["name"].get_ref<const std::string&>();
      auto id_it = part.call->find("id");
      // Without a usable id one is made from the number of calls gathered so far and the name: the
      // first call, to "search", becomes "call_0_search". The count keeps two such calls to the
      // same tool apart.
      std::string id = id_it != part.call->end() && id_it->is_string() &&
                               !id_it->get_ref<const std::string&>().empty()
                           ? id_it->get<std::string>()
                           : "call_" + std::to_string(tool_calls_.size()) + "_" + name;
      auto args_it = part.call->find("args");
      json args = args_it == part.call->end() || args_it->is_null() ? json::object() : *args_it;
      // Emitted before the push below, which moves the id and the arguments away. The sink and the
      // stored call thus carry the same id.
      sink.emit(chat::tool_call_event(id, name, args));
      std::optional<std::string> signature;
      // A signature on the part wins; the one inside the call is looked at only when the part has
      // none.
      if (part.signature) {
        signature = part.signature->get<std::string>();
      } else {
        for (const char* spelling : {"thoughtSignature", "thought_signature"}) {
          auto s = part.call->find(spelling);
          if (s != part.call->end() && s->is_string()) {
            signature = s->get<std::string>();
            break;
          }
        }
      }
      tool_calls_.push_back(ChatToolCall{std::move(id), name, std::move(args), std::move(signature)});
    } else if (part.thought) {
      // Thought text reaches neither the sink nor the final answer.
      continue;
    } else if (part.text && !part.text->get_ref<const std::string&>().empty()) {
      const auto& text = part.text->get_ref<const std::string&>();
      // Pieces are joined untrimmed, because the space between two words may sit at the edge of a
      // piece. Only finish trims, and only the joined text.
      text_ += text;
      sink.emit(chat::text_delta_event(text));
    }
  }
}

// Fails only when no usable candidate arrived. Text that is blank after trimming becomes an absent
// text, which is the normal result of a turn made up of tool calls. It copies the state and leaves
// the accumulator unchanged.
Result<ChatResponse> StreamAccumulator::finish() const {
  if (!candidate_seen_) {
    return unexpected(AppError::unexpected("Gemini returned an unexpected response."));
  }
  std::string trimmed(ascii::trim(text_));
  return ChatResponse{trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed),
                      tool_calls_};
}

}  // namespace tolvane_lib::ai::gemini_chat

namespace tolvane_lib::ai::gemini {

Result<chat::ChatResponse> GeminiProvider::chat(const std::string& key,
                                                const chat::ChatRequest& request,
                                                chat::ChatEventSink& sink) {
  // The alt=sse parameter asks for server-sent events, the "data:" lines that push_line
  // understands.
  const std::string url = base_ + "/" + kModel + ":streamGenerateContent?alt=sse";
  nlohmann::json body = gemini_chat::build_chat_body(request);
  logging::log(logging::Level::Debug, kLogTarget, "POST chat (sse)",
               {{"url", url + "&key=<redacted>"},
                {"turns", std::to_string(request.messages.size())},
                {"tools", std::to_string(request.tools.size())}});
  gemini_chat::StreamAccumulator accumulator;
  std::string error_body;
  // Each line is parsed the moment curl hands it over, so events leave as the model writes.
  LineSender reader = [&](std::string line) {
    accumulator.push_line(line, sink);
    // The status is known only after the stream ends, so the start of every answer is kept in case
    // it proves to be an error. The lines are joined without breaks, which JSON allows between its
    // tokens, and the append is cut to the room left.
    if (error_body.size() < gemini_chat::kMaxErrorBodyBytes) {
      error_body.append(line, 0, gemini_chat::kMaxErrorBodyBytes - error_body.size());
    }
  };
  auto status = http_->post_json_sse(url, {{kKeyHeader, key}}, body, reader);
  if (!status) return unexpected(std::move(status).error());
  // An error answer normally has no "data:" lines, so the accumulator ignored it and its JSON is
  // read from the kept bytes. If the cap cut it short, the message rests on the status alone.
  if (*status != 200) return unexpected(error_for_status_with_body(*status, error_body));
  auto response = accumulator.finish();
  if (!response) return response;
  // The done event is sent only after a successful finish. On failure the sink may already have
  // received text or calls, and the caller learns of the error from the returned result.
  sink.emit(chat::done_event());
  return response;
}

}  // namespace tolvane_lib::ai::gemini
