// The "app" scheme: the interface's embedded files, and the bulk path for large calls.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/free_memory.h"
#include "logging/logging.h"
#include "shell/bulk.h"
#include "shell/serve.h"
#include "shell/shell_impl.h"

namespace tolvane_lib::shell {

namespace {

/// Answers `request` with `bytes` (main thread); the stream owns the bytes from here on.
void finish_request(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                    std::string bytes, const char* cache_control, const char* allow_origin = nullptr,
                    const std::vector<std::pair<std::string, std::string>>& extra_headers = {}) {
  auto* owned = new std::string(std::move(bytes));
  const auto size = static_cast<gint64>(owned->size());
  GInputStream* stream = g_memory_input_stream_new_from_data(owned->data(), static_cast<gssize>(size), nullptr);
  g_object_set_data_full(G_OBJECT(stream), "tolvane-bytes", owned,
                         +[](gpointer p) { delete static_cast<std::string*>(p); });
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), soup_status_get_phrase(status));
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // fetch() only sees the content type and length when they are among the explicit headers too.
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "Content-Length", std::to_string(size).c_str());
  soup_message_headers_append(headers, "Cache-Control", cache_control);
  if (allow_origin) soup_message_headers_append(headers, "Access-Control-Allow-Origin", allow_origin);
  for (const auto& [name, value] : extra_headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

/// The whole request body (the page sends only short JSON texts).
std::string request_body(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* in = webkit_uri_scheme_request_get_http_body(request);
  if (!in) return body;
  char chunk[16384];
  for (;;) {
    gssize n = g_input_stream_read(in, chunk, sizeof chunk, nullptr, nullptr);
    if (n <= 0) break;
    body.append(chunk, static_cast<size_t>(n));
  }
  g_object_unref(in);
  return body;
}

}  // namespace

void Shell::Impl::serve_request(WebKitURISchemeRequest* request) {
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  std::string path = raw_path ? raw_path : "";
  if (path.starts_with(kBulkPathPrefix)) return serve_bulk(request, std::move(path));
  auto served = serve(path, context->assets);
  if (!served) {
    GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s", served.error().c_str());
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  if (served->fallback) {
    logging::log(logging::Level::Debug, kShellTarget, "asset not found, serving index.html",
                 {{"path", path}});
  }
  finish_request(request, 200, served->content_type, std::move(served->bytes), "no-cache");
}

void Shell::Impl::serve_bulk(WebKitURISchemeRequest* request, std::string path) {
  BulkRequest bulk;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  bulk.method = method ? method : "GET";
  bulk.path = std::move(path);
  bool framed = false;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* origin = soup_message_headers_get_one(headers, "Origin")) bulk.origin = origin;
    const char* accepted = soup_message_headers_get_one(headers, std::string(kAcceptEncodingHeader).c_str());
    bulk.accepts_gzip = accepted && std::string_view(accepted) == "gzip";
    const char* type = soup_message_headers_get_one(headers, "Content-Type");
    framed = type && std::string_view(type) == kFrameContentType;
  }
  // A frame is read by the bulk handler, straight into its texts, once the request passed its
  // checks; the body is in memory already, so the reads do not wait.
  GInputStream* frame = framed ? webkit_uri_scheme_request_get_http_body(request) : nullptr;
  if (frame) {
    bulk.frame = [frame](char* out, size_t size) -> size_t {
      gssize n = g_input_stream_read(frame, out, size, nullptr, nullptr);
      return n > 0 ? static_cast<size_t>(n) : 0;
    };
  } else if (!framed) {
    bulk.body = request_body(request);
  }
  // The page posts to the bulk origin, not its own (so that it names its origin), and reads
  // the answer through CORS; so does the development page.
  const char* reader = nullptr;
  if (bulk.origin == std::string(kAppOrigin)) reader = kAppOrigin.data();
  if (!kDevOrigin.empty() && bulk.origin == std::string(kDevOrigin)) reader = kDevServerOrigin.data();
  auto commands = bulk_commands;
  if (!commands) {
    commands = [](const std::string& name, nlohmann::json, ReplyHandle reply) {
      reply(text_failure("Command " + name + " not found"));
    };
  }
  // Nothing tells us when the page aborts the fetch; finishing an aborted request is harmless.
  g_object_ref(request);
  std::vector<std::string_view> own_origins{kAppOrigin};
  if (!kDevOrigin.empty()) own_origins.push_back(kDevOrigin);
  handle_bulk_request(bulk, own_origins, commands, [request, reader](BulkResponse r) {
    post_to_main([request, reader, r = std::move(r)]() mutable {
      std::vector<std::pair<std::string, std::string>> extra;
      if (!r.content_encoding.empty()) {
        extra.emplace_back(kEncodingHeader, r.content_encoding);
        extra.emplace_back(kDecodedLengthHeader, std::to_string(r.decoded_length));
      }
      if (reader) {
        extra.emplace_back("Access-Control-Expose-Headers",
                           std::string(kEncodingHeader) + ", " + std::string(kDecodedLengthHeader));
      }
      const bool large = r.body.size() >= free_memory::kGiveBackFrom;
      finish_request(request, r.status, r.content_type, std::move(r.body), "no-store", reader, extra);
      g_object_unref(request);
      if (large) free_memory::give_back();
    });
  });
  if (frame) g_object_unref(frame);
}

}  // namespace tolvane_lib::shell
