#include "shell/bulk.h"

#include <algorithm>
#include <utility>

namespace tolvane_lib::shell {

namespace {

BulkResponse refusal(int status, std::string_view message) {
  return BulkResponse{status, std::string(kJsonContentType), text_failure(message).body};
}

}  // namespace

std::optional<std::string> bulk_command_name(std::string_view path) {
  if (!path.starts_with(kBulkPathPrefix)) return std::nullopt;
  std::string_view name = path.substr(kBulkPathPrefix.size());
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  return std::string(name);
}

BulkResponse bulk_response(Reply reply) {
  if (reply.ok) {
    std::string_view type = reply.framed ? kFrameContentType : kJsonContentType;
    return BulkResponse{200, std::string(type), std::move(reply.body)};
  }
  const bool refused_by_bridge = !reply.body.empty() && reply.body.front() == '"';
  return BulkResponse{refused_by_bridge ? 400 : 500, std::string(kJsonContentType), std::move(reply.body)};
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
  commands(*name, std::move(args), [done = std::move(done)](Reply reply) { done(bulk_response(std::move(reply))); });
}

}  // namespace tolvane_lib::shell
