#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"

namespace tolvane_lib::ref_names {

/// git's rules for a full ref name (check-ref-format without options): components not
/// empty, not starting with ".", not ending with ".lock"; no "..", "@{", control bytes,
/// space, "~^:?*[\"; not ending with "." or "/"; not the single "@".
bool is_ref_name(std::string_view ref);

/// True when git accepts "refs/heads/<name>" as a ref name (git check-ref-format) and
/// `name` as a branch: not empty, no leading "-", not "HEAD".
bool is_branch_name(std::string_view name);

/// True when `name` can be a remote's name in a refspec: not empty, no leading "-", and
/// "refs/remotes/<name>/x" is a valid ref name.
bool is_remote_name(std::string_view name);

/// True when `operand` can stand as a revision operand: not empty and no leading "-", so git
/// never reads it as an option.
bool is_revision_operand(std::string_view operand);

/// A branch name that passed is_branch_name: safe inside refspecs and full ref names.
class BranchName {
 public:
  /// The name, or `unexpected` "`<name>` is not a valid branch name.".
  static Result<BranchName> parse(std::string_view name);

  const std::string& str() const { return name_; }
  /// "refs/heads/<name>".
  std::string local_ref() const { return "refs/heads/" + name_; }
  /// "refs/remotes/<remote>/<name>".
  std::string remote_ref(std::string_view remote) const {
    return "refs/remotes/" + std::string(remote) + "/" + name_;
  }

 private:
  explicit BranchName(std::string name) : name_(std::move(name)) {}
  std::string name_;
};

/// The branch of a full ref name: the text after "refs/heads/", none for any other ref or an
/// empty rest. Short names are not used: git prints "heads/<name>" when a tag shares the name.
std::optional<std::string> local_branch_of(std::string_view full_ref);

/// `unexpected` "`<name>` is not a valid branch name.".
AppError invalid_branch_name(std::string_view name);

/// `unexpected` "ref not found": the one answer of a lookup whose ref git does not know or
/// that could not be a ref; the interface matches this text exactly.
AppError ref_not_found();

}  // namespace tolvane_lib::ref_names
