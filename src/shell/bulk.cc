#include "shell/bulk.h"

#include <algorithm>
#include <utility>

#include <gio/gio.h>

namespace tolvane_lib::shell {

namespace {

BulkResponse refusal(int status, std::string_view message) {
  return BulkResponse{status, std::string(kJsonContentType), text_failure(message).body, "", 0};
}

}  // namespace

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
  // app run a command, even if it could not read the answer.
  if (request.origin &&
      std::find(allowed_origins.begin(), allowed_origins.end(), *request.origin) == allowed_origins.end()) {
    return done(refusal(403, "bulk calls are accepted only from the application's own page"));
  }
  if (request.method != "POST") return done(refusal(405, "bulk calls are POST requests"));
  auto name = bulk_command_name(request.path);
  if (!name) return done(refusal(404, "no command in " + request.path));
  nlohmann::json args = nlohmann::json::parse(request.body, nullptr, false);
  if (args.is_discarded() || !args.is_object()) return done(refusal(400, "malformed IPC message"));
  const bool gzip = request.accepts_gzip;
  commands(*name, std::move(args), [done = std::move(done), gzip](Reply reply) {
    BulkResponse response = bulk_response(std::move(reply));
    // Compressed here, on the thread that answered, not on the window's main loop.
    if (gzip && response.status == 200 && response.content_type == kFrameContentType &&
        response.body.size() >= kCompressFrom) {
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
