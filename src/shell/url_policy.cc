/*
 * Decides whether a string may be opened in the user's browser by taking it apart from left to
 * right. A pass over the bytes comes first, then the scheme, then the authority after `//`, and
 * last the host and port inside it. The first check that fails ends the work with its own
 * sentence, so the order of the checks decides which reason the caller sees.
 */
#include "shell/url_policy.h"

#include <cctype>

namespace tolvane_lib::url_policy {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A registered name: unreserved, percent-encoded and sub-delimiter characters, plus non-ASCII
// bytes for internationalised names. Anything else ("\", "<", "^" …) means a malformed URL.
bool is_host_char(char c) {
  if (static_cast<unsigned char>(c) >= 0x80) return true;
  if (is_alpha(c) || is_digit(c)) return true;
  switch (c) {
    case '-': case '.': case '_': case '~': case '%':
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

Expected<Unit, std::string> refuse(std::string why) { return unexpected(std::move(why)); }

}  // namespace

Expected<Unit, std::string> check_browser_url(std::string_view url) {
  if (url.empty()) return refuse("The URL is empty.");
  for (char c : url) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f) return refuse("The URL contains whitespace or control characters.");
  }

  // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
  std::size_t colon = url.find(':');
  bool has_scheme = colon != std::string_view::npos && colon > 0 && is_alpha(url[0]);
  for (std::size_t i = 1; has_scheme && i < colon; ++i) {
    char c = url[i];
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') has_scheme = false;
  }
  if (!has_scheme) return refuse("Only http and https URLs can be opened; this is not an absolute URL.");
  std::string scheme = lower(url.substr(0, colon));
  if (scheme != "http" && scheme != "https") {
    return refuse("Only http and https URLs can be opened, not " + scheme + ":.");
  }

  std::string_view rest = url.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return refuse("The URL has no host.");
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view host = authority;
  std::string_view port;
  // Bracketed addresses are split apart from names because their own colons don't start a port:
  // `[::1]:3000` gives host `::1` and port `3000`.
  if (!authority.empty() && authority.front() == '[') {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return refuse("The URL's host is malformed.");
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return refuse("The URL's host is malformed.");
      port = after.substr(1);
    }
    if (host.empty()) return refuse("The URL has no host.");
    for (char c : host) {
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') {
        return refuse("The URL's host is malformed.");
      }
    }
  } else {
    // The first colon starts the port, so in `host:1:2` the port is `1:2`, which the digit check
    // refuses.
    if (auto p = authority.find(':'); p != std::string_view::npos) {
      host = authority.substr(0, p);
      port = authority.substr(p + 1);
    }
    if (host.empty()) return refuse("The URL has no host.");
    for (char c : host) {
      if (!is_host_char(c)) return refuse("The URL's host is malformed.");
    }
  }
  for (char c : port) {
    if (!is_digit(c)) return refuse("The URL's port is not a number.");
  }
  return Unit{};
}

bool is_browser_url(std::string_view url) { return check_browser_url(url).has_value(); }

}  // namespace tolvane_lib::url_policy
