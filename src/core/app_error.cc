/*
 * Turns an AppError into the JSON that a failed command replies with. to_json writes the kind's
 * name, then visits the stored variant to add that kind's facts to the same object, and
 * into_ipc_error makes compact text of the result. Member names on the wire are spelled out here,
 * apart from the C++ field names, so changing one changes what the receiver has to match.
 */
#include "core/app_error.h"

#include <exception>

namespace tolvane_lib {

namespace {

using nlohmann::json;

json optional_text(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}

// Visitor with one overload for each alternative of AppError::Detail; an alternative without one
// does not compile in std::visit. It adds to an object that already holds "kind", so no overload
// may write that name.
struct Members {
  json& out;

  void operator()(const AppError::EnvironmentMissing& e) { out["tool"] = e.tool; }
  void operator()(const AppError::NotAGitRepo& e) { out["path"] = e.path; }
  void operator()(const AppError::LocalConfigMissing& e) { out["repo_path"] = e.repo_path; }
  void operator()(const AppError::ConfigInvalid& e) {
    // Starts as an array because a default json is null, and an empty issue list must come out as
    // [].
    json issues = json::array();
    for (const ConfigIssue& issue : e.issues) issues.push_back(to_json(issue));
    out["issues"] = std::move(issues);
  }
  void operator()(const AppError::ConfigAlreadyExists& e) { out["path"] = e.path; }
  void operator()(const AppError::Io& e) {
    out["path"] = e.path;
    out["message"] = e.message;
  }
  void operator()(const AppError::Process& e) {
    out["command"] = e.command;
    out["exit_code"] = e.exit_code ? json(*e.exit_code) : json(nullptr);
    out["stderr_summary"] = e.stderr_summary;
  }
  void operator()(const AppError::GitFetch& e) { out["stderr"] = e.stderr_text; }
  void operator()(const AppError::GitIdentityMissing&) {}
  void operator()(const AppError::Unexpected& e) { out["message"] = e.message; }
  void operator()(const AppError::GhCli& e) { out["stderr"] = e.stderr_text; }
  void operator()(const AppError::CloneAlreadyExists& e) {
    out["owner"] = e.owner;
    out["name"] = e.name;
  }
};

}  // namespace

std::string_view kind_name(AppError::Kind kind) {
  switch (kind) {
    case AppError::Kind::EnvironmentMissing: return "environment_missing";
    case AppError::Kind::NotAGitRepo: return "not_a_git_repo";
    case AppError::Kind::LocalConfigMissing: return "local_config_missing";
    case AppError::Kind::ConfigInvalid: return "config_invalid";
    case AppError::Kind::ConfigAlreadyExists: return "config_already_exists";
    case AppError::Kind::Io: return "io";
    case AppError::Kind::Process: return "process";
    case AppError::Kind::GitFetch: return "git_fetch";
    case AppError::Kind::GitIdentityMissing: return "git_identity_missing";
    case AppError::Kind::Unexpected: return "unexpected";
    case AppError::Kind::GhCli: return "gh_cli";
    case AppError::Kind::CloneAlreadyExists: return "clone_already_exists";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new kind is left out.
  return "unexpected";
}

nlohmann::json to_json(const ConfigIssue& issue) {
  json out = json::object();
  out["path"] = issue.path;
  out["message"] = issue.message;
  out["expected"] = optional_text(issue.expected);
  out["received"] = optional_text(issue.received);
  return out;
}

nlohmann::json to_json(const AppError& error) {
  json out = json::object();
  out["kind"] = std::string(kind_name(error.kind()));
  std::visit(Members{out}, error.detail());
  return out;
}

std::string into_ipc_error(AppError error) {
  try {
    // A path need not be valid UTF-8; a replaced byte beats losing the whole error.
    return to_json(error).dump(-1, ' ', false, json::error_handler_t::replace);
  } catch (const std::exception& e) {
    // The exception text may itself hold bad bytes, so it gets the same replacement. The reply is
    // then a JSON string, not an object.
    return json(std::string(e.what())).dump(-1, ' ', false, json::error_handler_t::replace);
  }
}

}  // namespace tolvane_lib
