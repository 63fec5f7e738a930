#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/reply.h"
#include "shell/ipc_router.h"

namespace tolvane_lib::shell {

/// Bulk calls are POST requests to "<bulk origin>/ipc/<command>" whose body is the JSON text of
/// the argument object. They run the same command rows as IPC calls; only results that can be
/// large are worth it (the page decides which).
inline constexpr std::string_view kBulkPathPrefix = "/ipc/";
/// The page posts bulk calls to this origin rather than its own: WebKit names the calling page's
/// origin only on a cross-origin request, and a call that names none is refused.
inline constexpr std::string_view kBulkOrigin = "app://ipc.localhost";

/// The content type of a framed result (see base/frame.h) and of a request frame (below).
inline constexpr std::string_view kFrameContentType = "application/vnd.tolvane.frame";
inline constexpr std::string_view kJsonContentType = "application/json; charset=utf-8";

/// A page that can inflate gzip says so in this request header (value "gzip"); a large answer
/// (frame or JSON) then comes compressed, named in kEncodingHeader, its inflated size in kDecodedLengthHeader. The
/// scheme body travels to the page in small pieces, so fewer bytes make the transfer faster.
inline constexpr std::string_view kAcceptEncodingHeader = "X-Tolvane-Accept-Encoding";
inline constexpr std::string_view kEncodingHeader = "X-Tolvane-Content-Encoding";
inline constexpr std::string_view kDecodedLengthHeader = "X-Tolvane-Decoded-Length";
/// Answers smaller than this are sent as they are.
inline constexpr size_t kCompressFrom = 64 * 1024;

/// Reads the next bytes of a request body into `out`, at most `size` of them; 0 at its end.
using BodyReader = std::function<size_t(char* out, size_t size)>;

/// One request of the page to the bulk path, as the scheme handler received it.
struct BulkRequest {
  std::string method;
  std::string path;
  std::optional<std::string> origin;  // the Origin header, when the request carries one
  std::string body;           // the JSON text of the arguments, unless the body is a frame
  bool accepts_gzip = false;  // kAcceptEncodingHeader said "gzip"
  BodyReader frame = {};      // reads the body when it is a request frame (Content-Type kFrameContentType)
};

/// The HTTP answer: a status, a content type and the body bytes.
struct BulkResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::string content_encoding;  // "gzip" when the body is compressed, else empty
  size_t decoded_length = 0;     // the body's size before compression
};

/// `bytes` as one gzip member (fastest level), or nullopt should compression fail.
std::optional<std::string> gzip_bytes(std::string_view bytes);

/// Reads a request frame to its end and gives its argument object, or nullopt when the frame
/// does not hold together. A request frame carries large texts as raw bytes, so neither the page
/// nor the shell escapes or parses them: a 4-byte little-endian index length, the JSON index
/// {"args": the argument object with null in place of each text, "texts": [[JSON pointer into
/// args, byte length], …]} (white space may pad it), then the texts' UTF-8 bytes back to back in
/// the index's order. Every pointer must name a null member or element, every text be UTF-8 and
/// the body end after the last. Each text is read straight into its own string.
std::optional<nlohmann::json> read_request_frame(const BodyReader& read);

/// The command a request path names, or nullopt when the path is not a bulk call.
std::optional<std::string> bulk_command_name(std::string_view path);

/// The HTTP form of a command's reply: 200 with the frame or the JSON value; a refusal by the
/// bridge (a JSON string) is 400 and a failed command (an AppError object) 500, each with the
/// same JSON the IPC reply carries.
BulkResponse bulk_response(Reply reply);

/// Handles one bulk request: refuses a foreign or missing Origin (403) or another method (405) before any
/// command runs, then hands the arguments (the JSON body, or the decoded request frame) to
/// `commands`; `done` gets the response once,
/// on the thread that answers the command. `allowed_origins` are the page's own origins.
void handle_bulk_request(const BulkRequest& request, const std::vector<std::string_view>& allowed_origins,
                         const IpcRouter::CommandHandler& commands, std::function<void(BulkResponse)> done);

}  // namespace tolvane_lib::shell
