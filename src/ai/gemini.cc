/*
 * Sends suggestion prompts to the Gemini generateContent endpoint and turns the answers into text
 * or user-facing errors. A call runs in one line: build the prompt, wrap it in a JSON body, post
 * it with the key in a header, sort out a failed transport, then the HTTP status, then a truncated
 * body, and only then read the text. The batch path asks for a JSON array of strings and parses
 * the model's text a second time to get it. Host and CA settings come from the environment and are
 * fixed at first use. The error helpers also serve the chat path of the same provider.
 */
#include "ai/gemini.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "ai/prompt.h"
#include "ai/strict_json.h"
#include "base/ascii.h"
#include "logging/logging.h"

namespace tolvane_lib::ai::gemini {

namespace {

using json = nlohmann::json;

// Describes the path candidates, content, parts, text that first_part_text walks. Each shape holds
// a pointer to the one below it, so the inner ones are declared first, and all are static so that
// the pointers stay valid after the return.
const strict_json::Shape& response_shape() {
  static const strict_json::Shape part{{{{"text"}, nullptr}}};
  static const strict_json::Shape content{{{{"parts"}, &part}}};
  static const strict_json::Shape candidate{{{{"content"}, &content}}};
  static const strict_json::Shape root{{{{"candidates"}, &candidate}}};
  return root;
}

AppError unexpected_response() {
  return AppError::unexpected("Gemini returned an unexpected response.");
}

std::string lower(std::string_view text) {
  std::string out(text);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // plain char can give for UTF-8 bytes.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::vector<Header> key_headers(const std::string& key) { return {{kKeyHeader, key}}; }

// For log lines only. The URL that is really posted has no key parameter, since the key travels in
// a header.
std::string redacted_url(const std::string& base) {
  return base + "/" + kModel + ":generateContent?key=<redacted>";
}

}  // namespace

bool valid_host(std::string_view host) {
  // The limit covers the whole input, so a port and its colon count towards the 253 characters.
  if (host.empty() || host.size() > 253) return false;
  std::string_view name = host;
  // Splitting at the last colon leaves any earlier colon in the name, where the final character
  // check refuses it: "a:b:80" gives the name "a:b" and fails.
  if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
    name = host.substr(0, colon);
    std::string_view port = host.substr(colon + 1);
    // At most five digits keeps the later atoi well inside the range of int.
    if (port.empty() || port.size() > 5) return false;
    if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
    int number = std::atoi(std::string(port).c_str());
    // Five digits can still be too large: "65536" passes the digit check and is refused here, as
    // is "0".
    if (number < 1 || number > 65535) return false;
  }
  if (name.empty() || name.front() == '.' || name.front() == '-' || name.back() == '.' ||
      name.back() == '-') {
    return false;
  }
  // Letters, digits, dots and hyphens only, so a scheme, path, user part or bracketed IPv6 address
  // can't slip into the URL that api_base builds by plain concatenation.
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '.' || c == '-';
  });
}

Endpoint endpoint_from_env() {
  Endpoint out;
  // A variable that is set but empty counts as unset, so the default host stays and nothing is
  // logged.
  if (const char* host = std::getenv("TOLVANE_GEMINI_HOST"); host && *host) {
    if (valid_host(host)) {
      out.host = host;
    } else {
      logging::log(logging::Level::Warn, kLogTarget,
                   "TOLVANE_GEMINI_HOST is not a host[:port]; using the default host",
                   {{"value", host}});
    }
  }
  if (const char* ca = std::getenv("TOLVANE_GEMINI_CA_FILE"); ca && *ca) out.ca_file = ca;
  return out;
}

const Endpoint& endpoint() {
  // The static is initialised once, thread-safely, so changes to the environment after the first
  // call have no effect.
  static const Endpoint value = endpoint_from_env();
  return value;
}

std::string api_base(const std::string& host) { return "https://" + host + "/v1beta/models"; }

json suggest_body(const std::string& prompt, const std::optional<std::string>& system,
                  bool batch) {
  // nlohmann::json objects keep their members sorted, as the request bodies want.
  json body;
  body["contents"] = json::array({json{{"parts", json::array({json{{"text", prompt}}})},
                                       {"role", "user"}}});
  json config{{"temperature", 0.2}};
  if (batch) {
    // These two settings ask for a JSON array of strings, the form parse_batch_success requires.
    // Without them the model would be free to answer in prose.
    config["responseMimeType"] = "application/json";
    config["responseSchema"] = json{{"items", json{{"type", "STRING"}}}, {"type", "ARRAY"}};
  }
  body["generationConfig"] = std::move(config);
  if (system) body["systemInstruction"] = json{{"parts", json::array({json{{"text", *system}}})}};
  return body;
}

AppError error_for_status_with_body(std::uint16_t status, std::string_view body) {
  std::string service_message;
  // With exceptions turned off, a body that isn't JSON, such as a proxy's HTML page, gives a
  // discarded value. The message then stays empty and the status alone decides.
  json parsed = json::parse(ascii::trim(body), nullptr, false);
  if (!parsed.is_discarded() && parsed.is_object()) {
    auto error = parsed.find("error");
    if (error != parsed.end() && error->is_object()) {
      auto message = error->find("message");
      if (message != error->end() && message->is_string()) {
        service_message = std::string(ascii::trim(message->get_ref<const std::string&>()));
      }
    }
  }
  if (!service_message.empty()) {
    std::string l = lower(service_message);
    // Tested before the status, so a bad key reported under another code, such as 400, still sends
    // the user to Settings. The text was lowercased first, so the service's capitals don't matter.
    if (l.find("api key not valid") != std::string::npos ||
        l.find("api key expired") != std::string::npos) {
      return AppError::unexpected("Invalid API key. Update it in Settings.");
    }
  }
  if (status == 401 || status == 403) {
    return AppError::unexpected("Invalid API key. Update it in Settings.");
  }
  if (status == 429) return AppError::unexpected("AI rate limit reached. Try again in a moment.");
  if (status >= 500 && status <= 599) return AppError::unexpected("Gemini service error. Try again.");
  // Reached only by statuses without a case of their own, such as 400 or 404, where the service's
  // own words tell the user more than the number does.
  if (!service_message.empty()) {
    return AppError::unexpected("Gemini rejected the request (HTTP " + std::to_string(status) +
                                "): " + service_message);
  }
  return AppError::unexpected("Gemini returned an unexpected response (HTTP " +
                              std::to_string(status) + ").");
}

std::optional<std::string> first_part_text(std::string_view body) {
  auto parsed = strict_json::parse(body, response_shape());
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const json* node = &*parsed;
  // Every record member is optional, but a member of the wrong type makes the answer unreadable.
  auto member = [](const json* object, const char* name, bool list) -> const json* {
    // A missing member, a null one and one of the wrong type all come back as nullptr, so the
    // callers below need just one check per level.
    auto it = object->find(name);
    if (it == object->end() || it->is_null()) return nullptr;
    if (list ? !it->is_array() : !it->is_object()) return nullptr;
    return &*it;
  };
  const json* candidates = member(node, "candidates", true);
  if (!candidates || candidates->empty() || !(*candidates)[0].is_object()) return std::nullopt;
  // Only the first candidate is used, but one entry that isn't an object makes the whole answer
  // unreadable.
  for (const auto& c : *candidates) {
    if (!c.is_object()) return std::nullopt;
  }
  const json* content = member(&(*candidates)[0], "content", false);
  if (!content) return std::nullopt;
  const json* parts = member(content, "parts", true);
  if (!parts || parts->empty() || !(*parts)[0].is_object()) return std::nullopt;
  auto text = (*parts)[0].find("text");
  if (text == (*parts)[0].end() || !text->is_string()) return std::nullopt;
  return text->get<std::string>();
}

std::string strip_optional_fence(std::string_view text) {
  std::string_view s = ascii::trim(text);
  // The longer fence is tested first; otherwise "```json" would match the short one and leave
  // "json" in front of the payload.
  if (s.size() >= 7 && s.substr(0, 7) == "```json") {
    s.remove_prefix(7);
  } else if (s.size() >= 3 && s.substr(0, 3) == "```") {
    s.remove_prefix(3);
  } else {
    // Without an opening fence the trimmed text is returned as it is, and a closing fence at its
    // end stays.
    return std::string(s);
  }
  // Trimming first puts the closing fence at the very end. For "```json\n[\"a\"]\n```" the steps
  // leave [\"a\"] followed by the fence, then the fence goes, and the last trim drops the line
  // break.
  s = ascii::trim(s);
  while (s.size() >= 3 && s.substr(s.size() - 3) == "```") s.remove_suffix(3);
  return std::string(ascii::trim(s));
}

Result<std::vector<std::string>> parse_batch_success(std::string_view body) {
  auto text = first_part_text(body);
  if (!text) return unexpected(unexpected_response());
  // The text of the answer is itself JSON, so it is parsed separately from the envelope. The fence
  // is removed first because a fenced array would not parse.
  json parsed = json::parse(strip_optional_fence(*text), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) return unexpected(unexpected_response());
  std::vector<std::string> out;
  out.reserve(parsed.size());
  for (const auto& element : parsed) {
    // One element that isn't a string fails the whole batch. Skipping it would shift the later
    // suggestions against the items they belong to.
    if (!element.is_string()) return unexpected(unexpected_response());
    out.emplace_back(ascii::trim(element.get_ref<const std::string&>()));
  }
  return out;
}

AppError unreachable() { return AppError::unexpected("Couldn't reach Gemini."); }

// The details go to the debug log, while the user gets the same fixed sentence whatever the cause.
AppError unreachable_error(std::string_view message, std::string_view category) {
  logging::log(logging::Level::Debug, kLogTarget, std::string(message),
               {{"category", std::string(category)}});
  return unreachable();
}

Result<std::string> GeminiProvider::suggest(const std::string& key,
                                            const provider::SuggestRequest& request) {
  auto built = prompt::build_prompt(request);
  json body = suggest_body(built.prompt, built.system, false);
  logging::log(logging::Level::Debug, kLogTarget, "POST", {{"url", redacted_url(base_)}});
  auto response =
      http_->post_json(base_ + "/" + kModel + ":generateContent", key_headers(key), body);
  if (!response) return unexpected(std::move(response).error());
  // The status is checked before truncation, so an error answer that was cut short still gets a
  // message based on its status.
  if (response->status != 200) {
    return unexpected(error_for_status_with_body(response->status, response->body));
  }
  if (response->truncated) return unexpected(unexpected_response());
  auto text = first_part_text(response->body);
  if (!text) return unexpected(unexpected_response());
  return std::string(ascii::trim(*text));
}

Result<std::vector<std::string>> GeminiProvider::suggest_batch(
    const std::string& key, const provider::BatchSuggestRequest& request) {
  // An empty batch succeeds with an empty list and makes no request.
  if (request.items.empty()) return std::vector<std::string>{};
  auto built = prompt::build_batch_prompt(request);
  json body = suggest_body(built.prompt, built.system, true);
  logging::log(logging::Level::Debug, kLogTarget, "POST batch",
               {{"url", redacted_url(base_)}, {"count", std::to_string(request.items.size())}});
  auto response =
      http_->post_json(base_ + "/" + kModel + ":generateContent", key_headers(key), body);
  if (!response) return unexpected(std::move(response).error());
  if (response->status != 200) {
    return unexpected(error_for_status_with_body(response->status, response->body));
  }
  if (response->truncated) return unexpected(unexpected_response());
  return parse_batch_success(response->body);
}

}  // namespace tolvane_lib::ai::gemini
