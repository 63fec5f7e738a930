/*
 * Answers the page's requests for folder paths and for joining path pieces. Folders are worked out
 * from an environment lookup passed in, so the same code runs on the real environment or on a
 * made-up one. The handler checks the arguments first, then builds the path as text and replies
 * with it as JSON. Each branch replies once and returns, and a command it doesn't know gets a
 * failure text.
 */
#include "shell/path_plugin.h"

#include <cstdlib>

#include "logging/logging.h"
#include "shell/identity.h"
#include "shell/ipc_router.h"

namespace tolvane_lib::shell {

EnvLookup process_env() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    // Copied, as a later change to the environment may overwrite what getenv points to.
    return std::string(v);
  };
}

Expected<std::filesystem::path, std::string> app_data_dir_with(const EnvLookup& env) {
  std::filesystem::path base;
  // An empty or relative value counts as unset, so "rel/dir" falls through to HOME.
  if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
    base = *xdg;
  } else if (auto home = env("HOME"); home && !home->empty() && home->front() == '/') {
    base = std::filesystem::path(*home) / ".local" / "share";
  } else {
    return unexpected(std::string("no home directory found"));
  }
  return base / kIdentifier;
}

Expected<std::filesystem::path, std::string> app_log_dir_with(const EnvLookup& env) {
  auto data = logging::local_data_dir(env);
  if (!data) return unexpected(std::string("no home directory found"));
  return *data / "logs";
}

std::string join_paths(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& p : parts) {
    // Without this, {"a", ""} would become "a/" and keep a trailing slash no part asked for.
    if (p.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += p;
  }
  if (joined.empty()) return ".";
  const bool absolute = joined.front() == '/';
  const bool trailing = joined.back() == '/';
  std::vector<std::string> segments;
  size_t start = 0;
  while (start <= joined.size()) {
    size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    std::string seg = joined.substr(start, end - start);
    start = end + 1;
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      // A ".." removes the segment before it: "a/b/../c" gives "a/c". With nothing to remove it is
      // dropped under a root, so "/a/../../b" gives "/b", and kept otherwise, so "a/../../b" gives
      // "../b". A kept ".." is not itself removed by the next one.
      if (!segments.empty() && segments.back() != "..") {
        segments.pop_back();
      } else if (!absolute) {
        segments.push_back(seg);
      }
      continue;
    }
    segments.push_back(std::move(seg));
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i) out += '/';
    out += segments[i];
  }
  if (out.empty()) return ".";
  // The root alone already ends in "/", so the check keeps it from becoming "//".
  if (trailing && out.back() != '/') out += '/';
  return out;
}

void PathPlugin::handle(const std::string& command, const nlohmann::json& args, ReplyHandle reply) {
  if (command == "resolve_directory") {
    auto dir = args.find("directory");
    const std::string name = dir != args.end() && dir->is_string() ? dir->get<std::string>() : "";
    if (name != "AppData" && name != "AppLog") {
      reply(text_failure("unsupported directory"));
      return;
    }
    auto base = name == "AppData" ? app_data_dir_with(env_) : app_log_dir_with(env_);
    if (!base) {
      reply(text_failure(base.error()));
      return;
    }
    std::string path = base->string();
    if (auto sub = args.find("path"); sub != args.end() && sub->is_string() && !sub->get<std::string>().empty()) {
      path = join_paths({path, sub->get<std::string>()});
    }
    reply(json_success(path));
    return;
  }
  if (command == "join") {
    auto paths = args.find("paths");
    if (paths == args.end() || !paths->is_array()) {
      reply(text_failure("invalid args `paths` for command `join`: expected an array of strings"));
      return;
    }
    std::vector<std::string> parts;
    for (const auto& p : *paths) {
      if (!p.is_string()) {
        reply(text_failure("invalid args `paths` for command `join`: expected an array of strings"));
        return;
      }
      parts.push_back(p.get<std::string>());
    }
    reply(json_success(join_paths(parts)));
    return;
  }
  reply(text_failure("path." + command + " is not available"));
}

}  // namespace tolvane_lib::shell
