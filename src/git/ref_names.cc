/*
 * Checks names against git's ref rules by text alone, without running git. is_ref_name holds the
 * shared rules; branch and remote names are put into a full ref and go through it, after a few
 * checks of their own. BranchName::parse builds a BranchName from a name that passed, so code that
 * holds one need not check again.
 */
#include "git/ref_names.h"

namespace tolvane_lib::ref_names {

bool is_ref_name(std::string_view ref) {
  if (ref.empty() || ref == "@") return false;
  if (ref.back() == '.' || ref.back() == '/' || ref.front() == '/') return false;
  if (ref.find("..") != std::string_view::npos) return false;
  if (ref.find("@{") != std::string_view::npos) return false;
  for (char c : ref) {
    // Unsigned, so that UTF-8 bytes pass: 0xc3 in a signed char would be -61 and fall below 0x20.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return false;
    switch (c) {
      case ' ':
      case '~':
      case '^':
      case ':':
      case '?':
      case '*':
      case '[':
      case '\\':
        return false;
      default:
        break;
    }
  }
  size_t start = 0;
  // Each pass checks one component: "a/b" is cut at 1 and then at its end, 3, which sets start to
  // 4 and ends the loop.
  while (start <= ref.size()) {
    size_t slash = ref.find('/', start);
    if (slash == std::string_view::npos) slash = ref.size();
    std::string_view component = ref.substr(start, slash - start);
    if (component.empty() || component.front() == '.' || component.ends_with(".lock")) {
      return false;
    }
    start = slash + 1;
  }
  return true;
}

bool is_branch_name(std::string_view name) {
  if (name.empty() || name.front() == '-' || name == "HEAD") return false;
  // The prefix matters for "@", refused alone but valid as "refs/heads/@".
  return is_ref_name("refs/heads/" + std::string(name));
}

bool is_remote_name(std::string_view name) {
  if (name.empty() || name.front() == '-') return false;
  return is_ref_name("refs/remotes/" + std::string(name) + "/x");
}

bool is_revision_operand(std::string_view operand) {
  return !operand.empty() && operand.front() != '-';
}

Result<BranchName> BranchName::parse(std::string_view name) {
  if (!is_branch_name(name)) return unexpected(invalid_branch_name(name));
  return BranchName(std::string(name));
}

std::optional<std::string> local_branch_of(std::string_view full_ref) {
  constexpr std::string_view kHeads = "refs/heads/";
  if (full_ref.size() <= kHeads.size() || !full_ref.starts_with(kHeads)) return std::nullopt;
  return std::string(full_ref.substr(kHeads.size()));
}

AppError invalid_branch_name(std::string_view name) {
  return AppError::unexpected("`" + std::string(name) + "` is not a valid branch name.");
}

AppError ref_not_found() { return AppError::unexpected("ref not found"); }

}  // namespace tolvane_lib::ref_names
