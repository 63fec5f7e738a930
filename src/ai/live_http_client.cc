/*
 * Posts JSON over HTTPS with libcurl, either reading the whole answer at once or passing a stream
 * on line by line. Both paths build their header list and body text, then apply the same options
 * through configure. post_json borrows an easy handle from a process-wide pool and blocks in
 * curl_easy_perform; post_json_sse makes its own handle and drives it with a multi loop, where
 * callbacks feed a LineSplitter and note the time of the last activity. Failures become
 * unreachable errors, most with a short category word, while any HTTP status that arrives with a
 * complete answer is a success.
 */
#include "ai/live_http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "base/ascii.h"
#include "base/utf8.h"

namespace tolvane_lib::ai::gemini {

namespace {

using Clock = std::chrono::steady_clock;

// Both post functions call this before any other libcurl call; call_once makes concurrent first
// requests wait until the one initialisation is done.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using List = std::unique_ptr<curl_slist, ListDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;

/// Easy handles kept between plain requests together with their open connections, so a run of
/// calls to one host (a bulk translation sends thousands) does not pay a TCP and TLS handshake
/// each. libcurl reuses a connection only for a request with the same host and TLS settings, and
/// checks that it is still alive first. A handle serves one request at a time.
class HandlePool {
 public:
  // Takes the handle returned last, or makes a new one outside the lock. The result is null when
  // curl_easy_init fails, so callers must test it.
  Easy take() {
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        Easy easy = std::move(idle_.back());
        idle_.pop_back();
        return easy;
      }
    }
    return Easy(curl_easy_init());
  }

  void give_back(Easy easy) {
    // Forgets every option of the last request (its buffers are gone) but keeps the connections.
    curl_easy_reset(easy.get());
    std::lock_guard lock(mu_);
    // With eight handles already idle, this one is not stored and is cleaned up with its
    // connections when the parameter is destroyed, which happens after the lock is released.
    if (idle_.size() < kMaxIdle) idle_.push_back(std::move(easy));
  }

 private:
  static constexpr std::size_t kMaxIdle = 8;
  std::mutex mu_;
  std::vector<Easy> idle_;
};

HandlePool& pool() {
  // Never destroyed: handles must not be cleaned up after the TLS library at exit.
  static HandlePool* pool = new HandlePool;
  return *pool;
}

/// A handle of the pool, given back when the request is over.
class PooledEasy {
 public:
  PooledEasy() : easy_(pool().take()) {}
  PooledEasy(const PooledEasy&) = delete;
  PooledEasy& operator=(const PooledEasy&) = delete;
  ~PooledEasy() {
    // The handle is null if curl_easy_init failed; give_back would pass that null on to
    // curl_easy_reset and store it for a later request.
    if (easy_) pool().give_back(std::move(easy_));
  }
  CURL* get() const { return easy_.get(); }
  explicit operator bool() const { return easy_ != nullptr; }

 private:
  Easy easy_;
};

/// The options every request shares. False when one cannot be set (curl too old, out of memory).
bool configure(CURL* easy, const std::string& url, const std::string& body, curl_slist* headers,
               const std::string& ca_file) {
  // The order of two options below matters: the body size is set before CURLOPT_COPYPOSTFIELDS,
  // which copies that many bytes at once. The header list is not copied, so the caller must keep
  // it alive until the transfer ends.
  bool ok = true;
  // One failure makes the result false for good; the options after it are still set, as each call
  // is evaluated before this lambda runs.
  auto set = [&](CURLcode code) { ok = ok && code == CURLE_OK; };
  set(curl_easy_setopt(easy, CURLOPT_URL, url.c_str()));
  set(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https"));
  // A redirect would carry the key to another host.
  set(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L));
  set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L));
  set(curl_easy_setopt(easy, CURLOPT_VERBOSE, 0L));
  set(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
  // Clearing CAPATH matters as much as setting CAINFO: a default certificate directory would
  // otherwise stay trusted next to the given file.
  if (!ca_file.empty()) {
    set(curl_easy_setopt(easy, CURLOPT_CAINFO, ca_file.c_str()));
    set(curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr));
  }
  set(curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())));
  set(curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.c_str()));
  set(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers));
  return ok;
}

/// Content type, no "Expect: 100-continue" round trip, and the caller's headers.
List header_list(const std::vector<Header>& headers) {
  curl_slist* list = nullptr;
  auto append = [&](const std::string& line) {
    // On failure curl_slist_append returns null and leaves the old list as it was, so append frees
    // that list itself. The early returns below therefore have nothing left to release.
    curl_slist* next = curl_slist_append(list, line.c_str());
    if (next == nullptr) {
      curl_slist_free_all(list);
      list = nullptr;
      return false;
    }
    list = next;
    return true;
  };
  if (!append("Content-Type: application/json") || !append("Expect:")) return nullptr;
  for (const auto& [name, value] : headers) {
    if (!append(name + ": " + value)) return nullptr;
  }
  return List(list);
}

// Timeouts and failures to set up the connection have fixed words; for any other code the caller
// supplies the word, since its meaning depends on how far the request had come.
const char* connect_or(CURLcode code, const char* otherwise) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return "timeout";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "connect";
    default:
      return otherwise;
  }
}

long response_code(CURL* easy) {
  // Stays 0 when no status line has arrived; both post functions use that to tell a failure before
  // the answer from one within it.
  long code = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

struct PlainBody {
  std::string bytes;
  std::size_t max;
  bool truncated = false;
};

size_t write_plain(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<PlainBody*>(user);
  const size_t n = size * count;
  // With max 10 and 8 bytes held, a piece of 5 adds 2 and sets truncated, while a piece of 2 fills
  // the cap exactly and does not. Returning 0 makes curl report CURLE_WRITE_ERROR, which post_json
  // accepts when truncated is set.
  if (body->bytes.size() + n > body->max) {
    body->bytes.append(data, body->max - body->bytes.size());
    body->truncated = true;
    return 0;  // stops the transfer: nothing past the cap is read
  }
  body->bytes.append(data, n);
  return n;
}

// Shared by the curl callbacks and the loop in post_json_sse. The callbacks run inside
// curl_multi_perform on the same thread, so no lock is needed.
struct StreamState {
  LineSplitter* splitter;
  Clock::time_point last_activity;
};

size_t write_stream(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<StreamState*>(user);
  state->last_activity = Clock::now();
  state->splitter->feed(std::string_view(data, size * count));
  return size * count;
}

// Header lines count as activity too, so a server that has begun to answer is not taken for
// silent.
size_t header_seen(char*, size_t size, size_t count, void* user) {
  static_cast<StreamState*>(user)->last_activity = Clock::now();
  return size * count;
}

std::string serialize(const nlohmann::json& body) {
  // The replace handler puts U+FFFD in place of invalid UTF-8; with the default handler dump would
  // throw.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void LineSplitter::emit(std::string_view line) {
  // Decoding comes first and works on a whole line. The trim removes the line feed and the "\r" of
  // a CRLF ending, so a blank line is sent as an empty string.
  std::string text = utf8::decode_lossy(line);
  while (!text.empty() && ascii::is_space(text.back())) text.pop_back();
  send_(std::move(text));
}

void LineSplitter::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    auto newline = bytes.find('\n');
    // The start of this line was already dropped for its length; the rest is skipped up to and
    // including its line feed, over several pieces if need be.
    if (discarding_) {
      if (newline == std::string_view::npos) return;
      discarding_ = false;
      bytes.remove_prefix(newline + 1);
      continue;
    }
    if (newline == std::string_view::npos) {
      buffer_.append(bytes);
      // With max_line_ 4, the pieces "abc" and "de" reach 5 bytes and are dropped. A following
      // "f\ngh\n" then loses "f" and sends "gh". Clearing at once also bounds what the buffer
      // holds between calls.
      if (buffer_.size() > max_line_) {
        buffer_.clear();
        discarding_ = true;
      }
      return;
    }
    // The line feed is not counted: with max_line_ 4, "abcd\n" is sent and "abcde\n" is dropped.
    // The end of the line is at hand here, so discarding_ need not be set.
    if (buffer_.size() + newline > max_line_) {
      buffer_.clear();
    } else if (buffer_.empty()) {
      // A line that lies wholly within this piece is sent without being copied into the buffer.
      emit(bytes.substr(0, newline + 1));
    } else {
      buffer_.append(bytes.substr(0, newline + 1));
      emit(buffer_);
      buffer_.clear();
    }
    bytes.remove_prefix(newline + 1);
  }
}

void LineSplitter::finish() {
  // A last line without a line feed is still sent, but not the tail of one being discarded. The
  // reset leaves the splitter ready for another stream.
  if (!discarding_ && !buffer_.empty()) emit(buffer_);
  buffer_.clear();
  discarding_ = false;
}

Result<HttpResponse> LiveHttpClient::post_json(const std::string& url,
                                               const std::vector<Header>& headers,
                                               const nlohmann::json& body) {
  global_init();
  List list = header_list(headers);
  const std::string text = serialize(body);
  // Declared after list, so it is destroyed first: the handle is reset and forgets the header list
  // before that list is freed.
  PooledEasy easy;
  if (!easy || !list || !configure(easy.get(), url, text, list.get(), ca_file_)) {
    return unexpected(unreachable_error("request failed", "other"));
  }
  PlainBody received{{}, limits_.max_body};
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &write_plain);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &received);
  curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.total.count()));

  CURLcode code = curl_easy_perform(easy.get());
  const long status = response_code(easy.get());
  // A write error caused by the size cap is a usable answer and goes on to the normal return,
  // marked truncated.
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && received.truncated)) {
    // Once the status has arrived the failure is in reading the body: no log event then.
    if (status != 0) return unexpected(unreachable());
    const char* category = connect_or(code, code == CURLE_SEND_ERROR || code == CURLE_URL_MALFORMAT
                                                ? "request"
                                                : "other");
    return unexpected(unreachable_error("request failed", category));
  }
  return HttpResponse{static_cast<std::uint16_t>(status),
                      utf8::decode_lossy_owned(std::move(received.bytes)), received.truncated};
}

Result<std::uint16_t> LiveHttpClient::post_json_sse(const std::string& url,
                                                    const std::vector<Header>& headers,
                                                    const nlohmann::json& body,
                                                    const LineSender& send) {
  global_init();
  Easy easy(curl_easy_init());
  Multi multi(curl_multi_init());
  List list = header_list(headers);
  const std::string text = serialize(body);
  if (!easy || !multi || !list || !configure(easy.get(), url, text, list.get(), ca_file_)) {
    return unexpected(unreachable_error("stream request failed", "other"));
  }
  LineSplitter splitter(send, limits_.max_line);
  // The clock starts before connecting, so name lookup and handshake count towards the silence
  // limit.
  StreamState state{&splitter, Clock::now()};
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &write_stream);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(easy.get(), CURLOPT_HEADERFUNCTION, &header_seen);
  curl_easy_setopt(easy.get(), CURLOPT_HEADERDATA, &state);
  // At least 1, because libcurl takes 0 to mean its own default connect timeout.
  curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::max<long long>(1, limits_.silence.count())));
  if (curl_multi_add_handle(multi.get(), easy.get()) != CURLM_OK) {
    return unexpected(unreachable_error("stream request failed", "other"));
  }

  // The multi loop lets the silence limit be measured precisely: curl's own low-speed limit
  // counts whole seconds.
  bool silent_too_long = false;
  int running = 1;
  while (running) {
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
    if (!running) break;
    const auto idle = Clock::now() - state.last_activity;
    if (idle >= limits_.silence) {
      silent_too_long = true;
      break;
    }
    // Sleeps for what is left of the limit: at 30000 ms allowed and 29600 ms idle, 400 ms. The
    // lower bound of 1 avoids spinning when less than a millisecond remains; the upper bound wakes
    // the loop at least once a second.
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(limits_.silence - idle);
    int ready = 0;
    curl_multi_poll(multi.get(), nullptr, 0,
                    static_cast<int>(std::clamp<long long>(wait.count(), 1, 1000)), &ready);
  }

  CURLcode code = CURLE_OK;
  if (silent_too_long) {
    code = CURLE_OPERATION_TIMEDOUT;
  } else {
    int left = 0;
    CURLMsg* message = nullptr;
    // Stands if the loop broke off without a finished transfer, so a failed curl_multi_perform is
    // not mistaken for success.
    code = CURLE_RECV_ERROR;
    while ((message = curl_multi_info_read(multi.get(), &left)) != nullptr) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy.get()) {
        // Copied out now because the message belongs to the multi handle and is no longer valid
        // after curl_multi_remove_handle.
        code = message->data.result;
      }
    }
  }
  const long status = response_code(easy.get());
  curl_multi_remove_handle(multi.get(), easy.get());
  if (code != CURLE_OK) {
    // A silent stream reports "timeout" even after the status has arrived; otherwise a status
    // means that the failure lay in the body.
    const char* category = connect_or(code, status != 0 ? "body" : "other");
    return unexpected(unreachable_error("stream request failed", category));
  }
  // Reached on success alone, so a line cut short by a failed transfer is not sent as if it were
  // whole.
  splitter.finish();
  return static_cast<std::uint16_t>(status);
}

}  // namespace tolvane_lib::ai::gemini
