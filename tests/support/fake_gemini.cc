/*
 * Runs an HTTPS server on a loopback port inside the test process and answers requests with
 * Gemini-shaped JSON or event streams. The constructor makes the certificates, binds the socket
 * and then starts a thread on serve(), which gives each accepted connection its own thread in
 * handle(); that one does the TLS handshake and calls serve_one() until it returns false. An
 * answer comes from the control folder first, then the script, then the automatic mode, and
 * otherwise is a 500. One mutex guards the script, the recorded requests, the connection lists and
 * the counters, while latencies and socket writes run outside it so that requests can overlap.
 */
#include "support/fake_gemini.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace tolvane_tests {

namespace {

using json = nlohmann::json;

// Deleters that let unique_ptr release OpenSSL objects, so a throw from check() halfway through
// the setup still frees what was made before it.
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// Only setup code calls this, on the thread that builds the fake or the unrelated CA, so a failure
// reaches the test as an exception.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("fake gemini: ") + what);
}

Key make_key() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  return key;
}

// The context carries both certificates because some values are computed: "hash" reads the
// subject's public key and "keyid:always" the issuer's key identifier. Both must be in place
// before the call.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "certificate extension");
  // -1 appends at the end. The certificate takes a copy, so the extension is still ours to free.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

/// A certificate for `subject_cn` with `key`, signed by `issuer` (or by itself).
Cert make_cert(const char* subject_cn, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key,
               bool ca, long serial) {
  Cert cert(X509_new());
  check(cert != nullptr, "certificate");
  // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // The start lies an hour in the past, so the certificate is already valid where clocks differ a
  // little.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(subject_cn), -1, -1, 0);
  // Without an issuer the certificate names itself as issuer, which makes it a self-signed root.
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer ? issuer : cert.get();
  if (ca) {
    add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    // A server certificate's authority key identifier is taken from this one, so the CA has to be
    // complete before it signs anything.
    add_ext(cert.get(), signer, NID_subject_key_identifier, "hash");
  } else {
    add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    // Clients match the address they dialled against these names. The IP entry is what lets a
    // connection to host() pass verification.
    add_ext(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    add_ext(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    add_ext(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  }
  // Signing comes last because the signature covers every field set above. X509_sign returns the
  // signature's length, so success is any positive number rather than 1.
  check(X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()) > 0, "signing");
  return cert;
}

std::string pem_of(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  // The pointer refers to the BIO's own buffer, so the text is copied out before the BIO is freed.
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return out;
}

std::string lower(std::string s) {
  // tolower is undefined for negative values, hence the cast for bytes above 127 where char is
  // signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The phrase for the status line. A status not listed, such as 418, gets the neutral "Status";
// clients go by the number.
const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Continues after a partial write until every byte is out. False means the connection can no
// longer be used, and the caller then gives it up. Empty input succeeds without calling SSL_write,
// which has no defined result for zero bytes.
bool write_all(SSL* ssl, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    int n = SSL_write(ssl, bytes.data() + done, static_cast<int>(bytes.size() - done));
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

/// The source texts of a batch prompt's item lines.
std::vector<std::string> batch_sources(const std::string& prompt) {
  // Expects the items between a line "[" and a line "]", one JSON object per line. The lines "[",
  // {"source":"Hi"}, and "]" give one text, "Hi".
  std::vector<std::string> out;
  std::istringstream lines(prompt);
  std::string line;
  bool inside = false;
  while (std::getline(lines, line)) {
    if (line == "[") {
      inside = true;
      continue;
    }
    if (line == "]") break;
    if (!inside) continue;
    // The comma belongs to the surrounding array; with it the line alone would not parse.
    if (!line.empty() && line.back() == ',') line.pop_back();
    // With exceptions off, a malformed line becomes a discarded value, which is no object and is
    // skipped.
    json item = json::parse(line, nullptr, false);
    if (item.is_object() && item.contains("source")) out.push_back(item["source"].get<std::string>());
  }
  return out;
}

/// The content of the "Source text:" block of a single prompt, if any.
std::string single_source(const std::string& prompt) {
  const std::string marker = "Source text:\n```\n";
  auto start = prompt.find(marker);
  // An empty result tells automatic_answer() that the prompt has no source block.
  if (start == std::string::npos) return "";
  start += marker.size();
  auto end = prompt.find("\n```", start);
  // Without a closing fence the text runs to the end of the prompt.
  return prompt.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

/// The request's prompt and, for a batch, its item count.
std::pair<std::string, std::optional<std::size_t>> prompt_of(const FakeRequest& request) {
  json body = json::parse(request.body, nullptr, false);
  std::string prompt;
  if (!body.is_object()) return {prompt, std::nullopt};
  try {
    // The last content is the newest turn, so in a conversation this is the latest message. A body
    // of another shape throws here and leaves the prompt empty.
    prompt = body.at("contents").back().at("parts").at(0).value("text", "");
  } catch (...) {
  }
  bool batch = body.contains("generationConfig") && body["generationConfig"].is_object() &&
               body["generationConfig"].value("responseMimeType", "") == "application/json";
  // No count means "not a batch", which differs from a batch in which no item was found: that one
  // counts 0.
  if (!batch) return {prompt, std::nullopt};
  return {prompt, batch_sources(prompt).size()};
}

/// The control folder's latency override, if any.
std::optional<std::chrono::milliseconds> control_latency(const std::filesystem::path& dir) {
  // A missing file and one that does not start with a number both give no value, so the caller
  // falls back to its configured latency.
  std::ifstream in(dir / "latency-ms");
  long long ms = 0;
  if (in >> ms) return std::chrono::milliseconds(ms);
  return std::nullopt;
}

/// Takes the control folder's next answer file, if any, and turns it into an answer.
std::optional<FakeAnswer> take_control_answer(const std::filesystem::path& dir, const FakeRequest& request) {
  // With an error code, a folder that cannot be read lists as empty instead of throwing on the
  // connection's thread.
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.is_regular_file() && entry.path().extension() == ".json") files.push_back(entry.path());
  }
  if (files.empty()) return std::nullopt;
  // Directory order is unspecified, so sorting sets the sequence. Paths compare as text: "10.json"
  // comes before "9.json", so numbered files need equal widths.
  std::sort(files.begin(), files.end());
  std::ifstream in(files.front());
  json spec = json::parse(in, nullptr, false);
  // Removed before its content is judged, so a malformed file is used up too and cannot block
  // those after it. The caller holds the mutex, so two requests cannot take the same file.
  std::filesystem::remove(files.front(), ec);
  if (!spec.is_object()) return std::nullopt;
  FakeAnswer answer;
  if (spec.contains("stream") && spec["stream"].is_array()) {
    // A streamed reply whose data lines each carry one of the given parts (text or function call).
    answer.headers = {{"Content-Type", "text/event-stream"}};
    std::string all;
    for (const auto& part : spec["stream"]) {
      // json::array keeps the one-element lists as arrays; plain braces leave that open to another
      // reading.
      json line{{"candidates", json::array({json{{"content", json{{"parts", json::array({part})}, {"role", "model"}}}}})}};
      all += "data: " + line.dump() + "\n\n";
    }
    // All events go out as one write, with no pauses between them.
    answer.chunks.push_back({all, {}});
  } else if (spec.contains("status")) {
    answer.status = spec.value("status", 500);
    answer.headers = {{"Content-Type", "application/json"}};
    json error{{"error", json{{"message", spec.value("errorMessage", "scripted failure")}}}};
    answer.chunks.push_back({error.dump(), {}});
  } else {
    // The rest starts from the automatic answer, with a fixed three lines if the request is a
    // stream. Only a batch answer is then shortened.
    answer = FakeGemini::automatic_answer(request, 3);
    auto drop = spec.value("dropTexts", std::size_t{0});
    auto [prompt, items] = prompt_of(request);
    if (items) {
      json texts = json::array();
      auto sources = batch_sources(prompt);
      // Adding `drop` to the index avoids an unsigned underflow. Three sources with drop 1 keep
      // indexes 0 and 1; a drop of 5 keeps none and yields an empty array.
      for (std::size_t i = 0; i + drop < sources.size(); ++i) texts.push_back("fake: " + sources[i]);
      answer.chunks = {{FakeGemini::text_body(texts.dump()), {}}};
    }
  }
  // Applies to each kind of answer above. When absent it is zero: the configured latency is not
  // added to control answers.
  answer.latency = std::chrono::milliseconds(spec.value("latencyMs", 0LL));
  return answer;
}

}  // namespace

// Defined here so the header needs no OpenSSL include. The fake's destructor must therefore stay
// in a file that sees this definition, as unique_ptr cannot delete an incomplete type.
struct FakeGemini::Tls {
  SSL_CTX* ctx = nullptr;
  ~Tls() {
    if (ctx) SSL_CTX_free(ctx);
  }
};

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_sha256(), nullptr);
  std::string out;
  // Two hex digits and the terminating zero. A byte of 10 becomes "0a", so a digest of 32 bytes
  // always gives 64 characters.
  char buf[3];
  for (unsigned int i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", digest[i]);
    out += buf;
  }
  return out;
}

std::string FakeGemini::unrelated_ca_pem() {
  // Each call makes a new key and a self-signed root, so a client that trusts only this root must
  // refuse the fake's certificate.
  Key key = make_key();
  Cert cert = make_cert("Unrelated Test CA", key.get(), nullptr, nullptr, true, 7);
  return pem_of(cert.get());
}

std::string FakeGemini::text_body(const std::string& text) {
  json body{{"candidates", json::array({json{{"content", json{{"parts", json::array({json{{"text", text}}})},
                                                            {"role", "model"}}}}})}};
  // dump() escapes line feeds inside the text, so the body stays on one line, as an SSE data line
  // requires.
  return body.dump();
}

std::string FakeGemini::sse_text_line(const std::string& text) {
  // Ends the line but not the event; the caller adds the blank line that does.
  return "data: " + text_body(text) + "\n";
}

FakeAnswer FakeGemini::automatic_answer(const FakeRequest& request, std::size_t stream_lines) {
  FakeAnswer answer;
  json body = json::parse(request.body, nullptr, false);
  std::string prompt;
  if (body.is_object()) {
    try {
      prompt = body.at("contents").back().at("parts").at(0).value("text", "");
    } catch (...) {
    }
  }
  // The path is tested before the batch check, so a streaming request gets a stream whatever its
  // configuration says. Three lines carry "fake", " reply 1" and " reply 2", which join to "fake
  // reply 1 reply 2".
  if (request.path.find(":streamGenerateContent") != std::string::npos) {
    answer.headers = {{"Content-Type", "text/event-stream"}};
    std::string all;
    for (std::size_t i = 0; i < stream_lines; ++i) {
      all += sse_text_line(i == 0 ? "fake" : " reply " + std::to_string(i));
      all += "\n";
    }
    answer.chunks.push_back({all, {}});
    return answer;
  }
  answer.headers = {{"Content-Type", "application/json"}};
  bool batch = body.is_object() && body.contains("generationConfig") &&
               body["generationConfig"].value("responseMimeType", "") == "application/json";
  if (batch) {
    json texts = json::array();
    for (const auto& source : batch_sources(prompt)) texts.push_back("fake: " + source);
    // The array is serialised twice: once into a string, then as the text part of the body, so the
    // client has to parse the text again.
    answer.chunks.push_back({text_body(texts.dump()), {}});
  } else {
    std::string source = single_source(prompt);
    answer.chunks.push_back({text_body(source.empty() ? "fake reply" : "fake: " + source), {}});
  }
  return answer;
}

FakeGemini::FakeGemini() : FakeGemini(Options{}) {}

FakeGemini::FakeGemini(Options options) : options_(std::move(options)), tls_(std::make_unique<Tls>()) {
  // A client that hangs up early must not end the test process through SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  Key ca_key = make_key();
  Cert ca = make_cert("Tolvane Test CA", ca_key.get(), nullptr, nullptr, true, 1);
  Key server_key = make_key();
  Cert server = make_cert("127.0.0.1", server_key.get(), ca.get(), ca_key.get(), false, 2);

  char pattern[] = "/tmp/tolvane-fake-gemini.XXXXXX";
  check(mkdtemp(pattern) != nullptr, "temporary folder");
  dir_ = pattern;
  ca_file_ = dir_ / "ca.pem";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // constructor returns.
  std::ofstream(ca_file_) << pem_of(ca.get());

  tls_->ctx = SSL_CTX_new(TLS_server_method());
  check(tls_->ctx != nullptr, "TLS context");
  // The certificate goes first, because setting the key checks that it matches. The context keeps
  // its own references, so the local handles may be freed on return.
  check(SSL_CTX_use_certificate(tls_->ctx, server.get()) == 1, "server certificate");
  check(SSL_CTX_use_PrivateKey(tls_->ctx, server_key.get()) == 1, "server key");

  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  check(listener_ >= 0, "socket");
  int one = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free one, so fakes can run side by side; getsockname below reads
  // which it was.
  addr.sin_port = 0;
  check(::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "bind");
  check(::listen(listener_, 64) == 0, "listen");
  socklen_t len = sizeof addr;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, since the thread uses the listener and the TLS context at once.
  acceptor_ = std::thread([this] { serve(); });
}

FakeGemini::~FakeGemini() {
  {
    // Set before the listener is shut down, so the acceptor finds the flag when its accept fails.
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  ::shutdown(listener_, SHUT_RDWR);
  ::close(listener_);
  // After this join no new connection can be added, so the lists taken below are final.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mu_);
    connections.swap(connections_);
    // A kept connection waits for its next request: end the wait.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  // Joined without the lock, because handle() takes it on its way out and would otherwise
  // deadlock. A thread inside a latency or pause sleeps it out first, so destruction can take that
  // long.
  for (auto& t : connections) t.join();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string FakeGemini::host() const { return "127.0.0.1:" + std::to_string(port_); }

void FakeGemini::push(FakeAnswer answer) {
  std::lock_guard lock(mu_);
  // Each answer is used once, by whichever connection's request takes the lock next.
  script_.push_back(std::move(answer));
}

std::vector<FakeRequest> FakeGemini::requests() const {
  std::lock_guard lock(mu_);
  // Returns a copy, as connection threads may append while the test looks at it.
  return requests_;
}

int FakeGemini::connections() const {
  std::lock_guard lock(mu_);
  // Counted at accept, so a client that then fails the TLS handshake counts too.
  return accepted_;
}

void FakeGemini::serve() {
  for (;;) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      std::lock_guard lock(mu_);
      if (stopping_) return;
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    std::lock_guard lock(mu_);
    // A connection can arrive between the flag and the shutdown; it is closed here because no
    // thread would own it.
    if (stopping_) {
      ::close(fd);
      return;
    }
    ++accepted_;
    open_fds_.push_back(fd);
    // Started under the lock that handle() needs to finish, so the descriptor is registered before
    // it can be removed. Ended threads stay in the list until the destructor joins them.
    connections_.emplace_back([this, fd] { handle(fd); });
  }
}

void FakeGemini::handle(int fd) {
  int one = 1;
  // Sends small writes at once instead of merging them, so the chunks and their pauses reach the
  // client as scripted.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  SSL* ssl = SSL_new(tls_->ctx);
  SSL_set_fd(ssl, fd);
  // A client that rejects the certificate fails here, and no request is recorded for it.
  if (SSL_accept(ssl) == 1) {
    std::string data;  // bytes read and not yet taken by a request
    while (serve_one(ssl, data)) {
    }
  }
  SSL_free(ssl);
  // SSL_free leaves the descriptor open. Removing and closing it under one lock keeps the
  // destructor from shutting down a number the system has already reused.
  std::lock_guard lock(mu_);
  open_fds_.erase(std::find(open_fds_.begin(), open_fds_.end(), fd));
  ::close(fd);
}

bool FakeGemini::serve_one(SSL* ssl, std::string& data) {
  char buf[16384];
  std::size_t header_end = std::string::npos;
  // Searches before reading, since the previous read may already have brought in the next request.
  // A client that closes between requests ends the loop with false.
  while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
    int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) return false;
    data.append(buf, static_cast<std::size_t>(n));
  }
  FakeRequest request;
  std::istringstream head(data.substr(0, header_end));
  std::string line;
  std::getline(head, line);
  std::string target;
  {
    std::istringstream first(line);
    first >> request.method >> target;
  }
  auto q = target.find('?');
  // "/v1/x?alt=sse" splits into "/v1/x" and "alt=sse". Without "?" the count is npos, which takes
  // the whole target.
  request.path = target.substr(0, q);
  request.query = q == std::string::npos ? "" : target.substr(q + 1);
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    // Lower-case names make the lookups below independent of the client's spelling. A repeated
    // header keeps its last value.
    request.headers[lower(line.substr(0, colon))] = value;
  }
  std::size_t length = 0;
  if (auto it = request.headers.find("content-length"); it != request.headers.end()) {
    length = std::stoul(it->second);
  }
  // Drops the head and the four bytes of the blank line, so that what remains counts towards the
  // body.
  data.erase(0, header_end + 4);
  while (data.size() < length) {
    int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) return false;
    data.append(buf, static_cast<std::size_t>(n));
  }
  request.body = data.substr(0, length);
  // Bytes past the body stay in `data` for the next call on this connection.
  data.erase(0, length);

  FakeAnswer answer;
  // Counted from here until answered, whichever way this function ends.
  class Open {
   public:
    explicit Open(FakeGemini& fake) : fake_(fake) {}
    Open(const Open&) = delete;
    Open& operator=(const Open&) = delete;
    ~Open() {
      std::lock_guard lock(fake_.mu_);
      --fake_.open_;
    }

   private:
    FakeGemini& fake_;
  };
  // Declared outside the locked block because its destructor takes the same mutex, which is not
  // recursive. It is filled only after the increment, so an earlier return never decrements.
  std::optional<Open> counted;
  {
    // Recording and choosing an answer happen under one lock, so the order of requests() is the
    // order in which scripted answers were handed out.
    std::lock_guard lock(mu_);
    requests_.push_back(request);
    ++open_;
    counted.emplace(*this);
    if (!options_.request_log.empty()) {
      auto key = request.headers.find("x-goog-api-key");
      // "open" includes this request: two that overlap log 1 and then 2.
      json entry{{"method", request.method},
                 {"path", request.path},
                 {"query", request.query},
                 {"keySha256", key == request.headers.end() ? "" : sha256_hex(key->second)},
                 {"bodyBytes", request.body.size()},
                 {"open", open_},
                 {"atMs", std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - started_)
                              .count()}};
      if (auto items = prompt_of(request).second) entry["items"] = *items;
      // A chat request is logged whole, so tests can read the conversation the app sent.
      if (request.path.find(":streamGenerateContent") != std::string::npos) {
        entry["body"] = json::parse(request.body, nullptr, false);
      }
      // Opened, appended and closed under the lock, so lines do not mix and each is written before
      // its request is answered.
      std::ofstream(options_.request_log, std::ios::app) << entry.dump() << "\n";
    }
    std::optional<FakeAnswer> controlled;
    if (!options_.control_dir.empty()) controlled = take_control_answer(options_.control_dir, request);
    if (controlled) {
      answer = std::move(*controlled);
    } else if (!script_.empty()) {
      answer = std::move(script_.front());
      script_.pop_front();
    } else if (options_.automatic) {
      answer = automatic_answer(request, options_.stream_lines);
      answer.latency = options_.latency;
      // Read anew for each automatic answer, so a test can change the latency while the app runs.
      if (!options_.control_dir.empty()) answer.latency = control_latency(options_.control_dir).value_or(options_.latency);
    } else {
      answer.status = 500;
      answer.chunks.push_back({R"({"error":{"message":"no scripted answer"}})", {}});
    }
  }

  std::this_thread::sleep_for(answer.latency);
  std::size_t total = 0;
  // The length is known before the first byte goes out, so a paused body needs no chunked
  // encoding.
  for (const auto& chunk : answer.chunks) total += chunk.bytes.size();
  // With keep-alive on, hang_up closes the connection although no header announced it.
  const bool keep = options_.keep_alive && !answer.hang_up;
  std::string head_out = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason(answer.status) + "\r\n";
  for (const auto& [name, value] : answer.headers) head_out += name + ": " + value + "\r\n";
  head_out += "Content-Length: " + std::to_string(total) + "\r\n";
  if (!options_.keep_alive) head_out += "Connection: close\r\n";
  head_out += "\r\n";
  if (!write_all(ssl, head_out)) return false;
  for (const auto& chunk : answer.chunks) {
    std::this_thread::sleep_for(chunk.pause_before);
    if (!write_all(ssl, chunk.bytes)) return false;
  }
  // Sends the TLS close notice; returning false then makes handle() close the socket.
  if (!keep) SSL_shutdown(ssl);
  return keep;
}

}  // namespace tolvane_tests
