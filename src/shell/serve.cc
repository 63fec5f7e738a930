/*
 * Turns a request path into the bytes and content type of one embedded file. serve() lets
 * choose_file pick a table path, looks that path up, decompresses the entry and takes the type
 * from the chosen path, not the requested one, so a fallback answer is typed as HTML. Nothing is
 * kept between calls, and both kinds of failure come back as error strings.
 */
#include "shell/serve.h"

#include <array>
#include <utility>

#include "base/utf8.h"

namespace tolvane_lib::shell {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string raw;
  raw.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist: in "%4" i + 2 equals the size, 2, so the "%" is copied as text.
    if (text[i] == '%' && i + 2 < text.size()) {
      int h = hex_value(text[i + 1]), l = hex_value(text[i + 2]);
      if (h >= 0 && l >= 0) {
        raw.push_back(static_cast<char>(h * 16 + l));
        i += 2;
        continue;
      }
    }
    raw.push_back(text[i]);
  }
  // UTF-8 is checked only once the whole string is decoded, since one character can span escapes,
  // as in "%C3%A9".
  return utf8::decode_lossy_owned(std::move(raw));
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  // The dot is looked for in the last segment alone, so "/dir.js/file" has no extension.
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string ext;
    for (char c : name.substr(dot)) ext.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    for (const auto& [e, type] : kTypes) {
      if (ext == e) return type;
    }
  }
  return "application/octet-stream";
}

ServeTarget choose_file(std::string_view request_path, const AssetTable& table) {
  std::string_view p = request_path;
  if (!p.empty() && p.back() == '/') p.remove_suffix(1);
  // Decoding follows the cut of the trailing slash, so a final "%2F" stays part of the name.
  std::string path = percent_decode(p);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  for (const char* suffix : {"", ".html", "/index.html"}) {
    std::string candidate = "/" + path + suffix;
    if (table.find(candidate)) return {std::move(candidate), false};
  }
  // Not looked up here: serve() does that and reports a table without the page.
  return {"/index.html", true};
}

Expected<ServedFile, std::string> serve(std::string_view request_path, const AssetTable& table) {
  ServeTarget target = choose_file(request_path, table);
  const EmbeddedFile* file = table.find(target.path);
  if (!file) return unexpected(std::string("the interface has no index.html"));
  auto bytes = AssetTable::decompress(*file);
  if (!bytes) return unexpected(std::move(bytes).error());
  // Braced initialisers run left to right, so the type is read before target.path is moved from.
  return ServedFile{std::move(*bytes), std::string(content_type_for(target.path)),
                    std::move(target.path), target.fallback};
}

}  // namespace tolvane_lib::shell
