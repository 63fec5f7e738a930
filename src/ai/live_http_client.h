#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "ai/gemini.h"

namespace tolvane_lib::ai::gemini {

/// The client's limits; tests shorten them.
struct HttpLimits {
  /// Plain requests: from sending until the whole answer has been read.
  std::chrono::milliseconds total{12000};
  /// Streams: the longest silence, connecting included; there is no total limit.
  std::chrono::milliseconds silence{30000};
  /// Plain answers longer than this are cut and marked truncated.
  std::size_t max_body = 8 * 1024 * 1024;
  /// A streamed line longer than this is dropped as unreadable.
  std::size_t max_line = 1024 * 1024;
};

/// HttpClient on libcurl with OpenSSL: https only, peer and host always verified, no redirect
/// followed (a 3xx is an answer), no verbose output. `ca_file`, when not empty, holds the PEM
/// roots trusted instead of the system's. Plain requests of all clients share a pool of
/// connections, so a run of calls is not a run of handshakes; each sends its own headers.
class LiveHttpClient final : public HttpClient {
 public:
  explicit LiveHttpClient(std::string ca_file = endpoint().ca_file, HttpLimits limits = {})
      : ca_file_(std::move(ca_file)), limits_(limits) {}

  Result<HttpResponse> post_json(const std::string& url, const std::vector<Header>& headers,
                                 const nlohmann::json& body) override;
  Result<std::uint16_t> post_json_sse(const std::string& url, const std::vector<Header>& headers,
                                      const nlohmann::json& body, const LineSender& send) override;

 private:
  std::string ca_file_;
  HttpLimits limits_;
};

/// Splits a byte stream into lines on "\n" before decoding, so a character split between two
/// pieces is decoded whole; each line loses its trailing white space. Lines longer than
/// `max_line` bytes are dropped.
class LineSplitter {
 public:
  LineSplitter(const LineSender& send, std::size_t max_line) : send_(send), max_line_(max_line) {}
  /// Feeds one piece of the body; sends every line it completes.
  void feed(std::string_view bytes);
  /// Sends what is left after the last line feed, if anything.
  void finish();

 private:
  void emit(std::string_view line);

  const LineSender& send_;
  std::size_t max_line_;
  std::string buffer_;
  bool discarding_ = false;
};

}  // namespace tolvane_lib::ai::gemini
