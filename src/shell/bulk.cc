#include "shell/bulk.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <utility>

#include <gio/gio.h>

#include "base/utf8.h"

namespace tolvane_lib::shell {

namespace {

BulkResponse refusal(int status, std::string_view message) {
  return BulkResponse{status, std::string(kJsonContentType), text_failure(message).body, "", 0};
}

/// The member or element of `args` that the JSON pointer names when it holds null, else nullptr.
nlohmann::json* placeholder(nlohmann::json& args, std::string_view pointer) {
  if (pointer.empty() || pointer.front() != '/') return nullptr;
  nlohmann::json* at = &args;
  std::string token;
  size_t start = 1;
  for (;;) {
    size_t end = std::min(pointer.find('/', start), pointer.size());
    token.clear();
    for (size_t i = start; i < end; ++i) {
      if (pointer[i] != '~') {
        token.push_back(pointer[i]);
        continue;
      }
      if (i + 1 == end || (pointer[i + 1] != '0' && pointer[i + 1] != '1')) return nullptr;
      token.push_back(pointer[++i] == '0' ? '~' : '/');
    }
    if (at->is_object()) {
      auto it = at->find(token);
      if (it == at->end()) return nullptr;
      at = &*it;
    } else if (at->is_array()) {
      size_t index = 0;
      auto [stop, error] = std::from_chars(token.data(), token.data() + token.size(), index);
      const bool canonical = !token.empty() && (token.size() == 1 || token.front() != '0');
      if (error != std::errc() || stop != token.data() + token.size() || !canonical || index >= at->size()) {
        return nullptr;
      }
      at = &(*at)[index];
    } else {
      return nullptr;
    }
    if (end == pointer.size()) break;
    start = end + 1;
  }
  return at->is_null() ? at : nullptr;
}

/// Reads exactly `length` bytes into `out`; false when the body ends first. Memory grows with what
/// arrives, so a wrong length claims at most one step more than the body holds.
bool read_bytes(const BodyReader& read, uint64_t length, std::string& out) {
  constexpr uint64_t kStep = 64 << 20;
  out.clear();
  while (out.size() < length) {
    const size_t at = out.size();
    const auto step = static_cast<size_t>(std::min<uint64_t>(length - at, std::max<uint64_t>(at, kStep)));
    out.resize(at + step);
    const size_t got = read(out.data() + at, step);
    out.resize(at + got);
    if (got == 0) return false;
  }
  return true;
}

}  // namespace

std::optional<nlohmann::json> read_request_frame(const BodyReader& read) {
  std::string bytes;
  if (!read_bytes(read, 4, bytes)) return std::nullopt;
  uint32_t index_length = 0;
  for (int i = 3; i >= 0; --i) index_length = (index_length << 8) | static_cast<unsigned char>(bytes[i]);
  if (!read_bytes(read, index_length, bytes)) return std::nullopt;
  nlohmann::json index = nlohmann::json::parse(bytes, nullptr, false);
  if (index.is_discarded() || !index.is_object()) return std::nullopt;
  auto args = index.find("args");
  auto texts = index.find("texts");
  if (args == index.end() || !args->is_object() || texts == index.end() || !texts->is_array()) return std::nullopt;
  nlohmann::json out = std::move(*args);
  for (const nlohmann::json& text : *texts) {
    if (!text.is_array() || text.size() != 2 || !text[0].is_string() || !text[1].is_number_unsigned()) {
      return std::nullopt;
    }
    nlohmann::json* slot = placeholder(out, text[0].get_ref<const std::string&>());
    if (slot == nullptr || !read_bytes(read, text[1].get<uint64_t>(), bytes) || !utf8::is_valid(bytes)) {
      return std::nullopt;
    }
    *slot = std::move(bytes);
    bytes = std::string();
  }
  char past_end = 0;
  if (read(&past_end, 1) != 0) return std::nullopt;
  return out;
}

std::optional<std::string> gzip_bytes(std::string_view bytes) {
  GZlibCompressor* compressor = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, 1);
  std::string out(bytes.size() / 4 + 1024, '\0');
  size_t in_at = 0;
  size_t out_at = 0;
  bool ok = true;
  for (;;) {
    if (out.size() - out_at < 16 * 1024) out.resize(out.size() * 2);
    gsize read = 0;
    gsize written = 0;
    GError* error = nullptr;
    GConverterResult result =
        g_converter_convert(G_CONVERTER(compressor), bytes.data() + in_at, bytes.size() - in_at, out.data() + out_at,
                            out.size() - out_at, G_CONVERTER_INPUT_AT_END, &read, &written, &error);
    if (result == G_CONVERTER_ERROR) {
      const bool no_space = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NO_SPACE);
      g_clear_error(&error);
      if (no_space) {
        out.resize(out.size() * 2);
        continue;
      }
      ok = false;
      break;
    }
    in_at += read;
    out_at += written;
    if (result == G_CONVERTER_FINISHED) break;
  }
  g_object_unref(compressor);
  if (!ok) return std::nullopt;
  out.resize(out_at);
  return out;
}

std::optional<std::string> bulk_command_name(std::string_view path) {
  if (!path.starts_with(kBulkPathPrefix)) return std::nullopt;
  std::string_view name = path.substr(kBulkPathPrefix.size());
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  return std::string(name);
}

BulkResponse bulk_response(Reply reply) {
  if (reply.ok) {
    std::string_view type = reply.framed ? kFrameContentType : kJsonContentType;
    return BulkResponse{200, std::string(type), std::move(reply.body), "", 0};
  }
  const bool refused_by_bridge = !reply.body.empty() && reply.body.front() == '"';
  return BulkResponse{refused_by_bridge ? 400 : 500, std::string(kJsonContentType), std::move(reply.body), "", 0};
}

void handle_bulk_request(const BulkRequest& request, const std::vector<std::string_view>& allowed_origins,
                         const IpcRouter::CommandHandler& commands, std::function<void(BulkResponse)> done) {
  // WebKit sends a custom scheme no CORS preflight: without this check any page could make the
  // app run a command, even if it could not read the answer. The page's fetch always names its
  // origin, so a request that names none did not come from it.
  if (!request.origin ||
      std::find(allowed_origins.begin(), allowed_origins.end(), *request.origin) == allowed_origins.end()) {
    return done(refusal(403, "bulk calls are accepted only from the application's own page"));
  }
  if (request.method != "POST") return done(refusal(405, "bulk calls are POST requests"));
  auto name = bulk_command_name(request.path);
  if (!name) return done(refusal(404, "no command in " + request.path));
  nlohmann::json args;
  if (request.frame) {
    if (auto decoded = read_request_frame(request.frame)) args = std::move(*decoded);
  } else {
    args = nlohmann::json::parse(request.body, nullptr, false);
  }
  if (args.is_discarded() || !args.is_object()) return done(refusal(400, "malformed IPC message"));
  const bool gzip = request.accepts_gzip;
  commands(*name, std::move(args), [done = std::move(done), gzip](Reply reply) {
    BulkResponse response = bulk_response(std::move(reply));
    // Compressed here, on the thread that answered, not on the window's main loop. A long JSON
    // answer (a list of ten thousand branches) shrinks as much as a frame.
    if (gzip && response.status == 200 && response.body.size() >= kCompressFrom) {
      // Should compression fail, the frame goes as it is.
      if (auto packed = gzip_bytes(response.body)) {
        response.decoded_length = response.body.size();
        response.body = std::move(*packed);
        response.content_encoding = "gzip";
      }
    }
    done(std::move(response));
  });
}

}  // namespace tolvane_lib::shell
