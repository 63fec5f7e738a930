#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct ssl_st;

namespace tolvane_tests {

/// One TCP write of an answer, after a pause.
struct FakeChunk {
  std::string bytes;
  std::chrono::milliseconds pause_before{0};
};

/// A scripted answer: status line, headers (Content-Length is added, and Connection: close unless
/// the fake keeps connections) and the body in chunks, each its own write.
struct FakeAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<FakeChunk> chunks;
  std::chrono::milliseconds latency{0};  ///< before the status line
  /// Closes the connection after the answer without announcing it, as a server does with a
  /// connection that it kept open and then finds idle too long.
  bool hang_up = false;
};

/// One request as the fake received it.
struct FakeRequest {
  std::string method;
  std::string path;   ///< without the query
  std::string query;  ///< after "?", or ""
  std::map<std::string, std::string> headers;  ///< names in lower case
  std::string body;
};

/// A Gemini REST fake on loopback HTTPS. A test CA and a certificate for 127.0.0.1 and
/// localhost are made at start-up; scripted answers are served in order, and when none is left
/// the automatic mode answers (or a 500 when it is off).
class FakeGemini {
 public:
  struct Options {
    bool automatic = false;
    std::chrono::milliseconds latency{0};  ///< added before every automatic answer
    std::size_t stream_lines = 3;          ///< data lines of an automatic stream
    std::filesystem::path request_log;     ///< when set, one JSON line per request (key hashed)
    /// When set, read on every request: a file "latency-ms" (a number) overrides `latency`; the
    /// lowest-named "*.json" file is taken (and removed) as the next answer, before the script:
    /// {"status": N, "errorMessage": text} answers an error, {"dropTexts": N} a batch answer
    /// short of its last N texts, {"stream": [part, …]} a streamed reply with one data line per
    /// part; "latencyMs" delays any of them. Chat requests are logged with their body.
    std::filesystem::path control_dir;
    /// Keeps each connection open for further requests, as the real service does; otherwise
    /// every answer says Connection: close and the connection ends.
    bool keep_alive = false;
  };

  FakeGemini();
  explicit FakeGemini(Options options);
  ~FakeGemini();
  FakeGemini(const FakeGemini&) = delete;
  FakeGemini& operator=(const FakeGemini&) = delete;

  /// "127.0.0.1:{port}".
  std::string host() const;
  std::uint16_t port() const { return port_; }
  /// The PEM file of the test CA (in a temporary folder owned by the fake).
  const std::filesystem::path& ca_file() const { return ca_file_; }

  void push(FakeAnswer answer);
  std::vector<FakeRequest> requests() const;
  /// The connections accepted so far.
  int connections() const;

  /// A CA of its own that signed nothing this fake serves.
  static std::string unrelated_ca_pem();

  /// Answers in the fake's automatic mode: a single suggestion, a JSON array for a batch
  /// (one "fake: {source}" per item), or a stream of `stream_lines` data lines.
  static FakeAnswer automatic_answer(const FakeRequest& request, std::size_t stream_lines);

  /// A 200 body of generateContent whose first part holds `text`.
  static std::string text_body(const std::string& text);
  /// One SSE data line (with its line feed) whose first candidate has a text part.
  static std::string sse_text_line(const std::string& text);

 private:
  struct Tls;
  void serve();
  void handle(int fd);
  /// Reads one request from the connection (`pending` holds bytes read past the previous one)
  /// and answers it; true when the connection stays open for another.
  bool serve_one(ssl_st* ssl, std::string& pending);

  Options options_;
  std::unique_ptr<Tls> tls_;
  std::filesystem::path dir_;
  std::filesystem::path ca_file_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mu_;
  std::deque<FakeAnswer> script_;
  std::vector<FakeRequest> requests_;
  std::vector<std::thread> connections_;
  std::vector<int> open_fds_;  ///< connections still open, shut down when the fake stops
  int accepted_ = 0;
  bool stopping_ = false;
  int open_ = 0;  ///< requests read and not yet answered
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

/// Lowercase hexadecimal SHA-256 of `bytes`.
std::string sha256_hex(const std::string& bytes);

}  // namespace tolvane_tests
