#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/provider.h"
#include "base/expected.h"
#include "core/app_error.h"

namespace tolvane_lib::ai::gemini {

/// The model every call names.
inline constexpr const char* kModel = "gemini-flash-latest";
/// The provider's public REST host, used unless TOLVANE_GEMINI_HOST names another.
inline constexpr const char* kDefaultHost = "generativelanguage.googleapis.com";
/// The request header that carries the key (never the URL: URLs reach logs and proxies).
inline constexpr const char* kKeyHeader = "x-goog-api-key";

/// Where the client connects: read once from the environment at start-up.
struct Endpoint {
  std::string host = kDefaultHost;  ///< host[:port]
  std::string ca_file;              ///< PEM roots used instead of the system's; empty: the system's
};

/// TOLVANE_GEMINI_HOST (an invalid value is ignored with a warning) and TOLVANE_GEMINI_CA_FILE.
Endpoint endpoint_from_env();
/// The process's endpoint, read from the environment on first use.
const Endpoint& endpoint();
/// True for "host" or "host:port" with a DNS name or IPv4 address and a port 1 to 65535.
bool valid_host(std::string_view host);

/// "https://{host}/v1beta/models".
std::string api_base(const std::string& host);

/// One request header.
using Header = std::pair<std::string, std::string>;

struct HttpResponse {
  std::uint16_t status = 0;
  std::string body;  ///< decoded leniently as UTF-8
  bool truncated = false;  ///< the body was longer than the client keeps
};

/// Receives the lines of a streamed answer in order.
using LineSender = std::function<void(std::string line)>;

/// The HTTP seam of the provider. Abstract so tests can script answers; the real
/// implementation is LiveHttpClient. Failures are `unexpected` "Couldn't reach Gemini.".
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  /// POSTs `body` as JSON and reads the whole answer. Any HTTP status is an answer.
  virtual Result<HttpResponse> post_json(const std::string& url, const std::vector<Header>& headers,
                                         const nlohmann::json& body) = 0;
  /// POSTs `body` and hands every line of the answer to `send` as it arrives (split on bytes,
  /// decoded leniently, trailing white space removed), then answers the status.
  virtual Result<std::uint16_t> post_json_sse(const std::string& url,
                                              const std::vector<Header>& headers,
                                              const nlohmann::json& body,
                                              const LineSender& send) = 0;
};

/// The Gemini REST API behind the Provider interface.
class GeminiProvider final : public provider::Provider {
 public:
  GeminiProvider(std::unique_ptr<HttpClient> http, std::string host = endpoint().host)
      : http_(std::move(http)), base_(api_base(host)) {}

  Result<std::string> suggest(const std::string& key,
                              const provider::SuggestRequest& request) override;
  Result<std::vector<std::string>> suggest_batch(
      const std::string& key, const provider::BatchSuggestRequest& request) override;
  Result<chat::ChatResponse> chat(const std::string& key, const chat::ChatRequest& request,
                                  chat::ChatEventSink& sink) override;

 private:
  std::unique_ptr<HttpClient> http_;
  std::string base_;
};

/// The body of a suggestion call for a prompt (and optional system text).
nlohmann::json suggest_body(const std::string& prompt, const std::optional<std::string>& system,
                            bool batch);

/// The user's message for a status other than 200, from the status and the service's message.
AppError error_for_status_with_body(std::uint16_t status, std::string_view body);

/// The text of the first part of the first candidate of a 200 answer, or nothing.
std::optional<std::string> first_part_text(std::string_view body);

/// A 200 batch answer as its list of trimmed texts, or "Gemini returned an unexpected response.".
Result<std::vector<std::string>> parse_batch_success(std::string_view body);

/// Drops a surrounding ``` or ```json fence.
std::string strip_optional_fence(std::string_view text);

/// Logs the failure's category (target "ai::gemini") and answers "Couldn't reach Gemini.".
AppError unreachable_error(std::string_view message, std::string_view category);

/// "Couldn't reach Gemini." without a log line.
AppError unreachable();

/// The log target of the client's debug events.
inline constexpr const char* kLogTarget = "ai::gemini";

}  // namespace tolvane_lib::ai::gemini
