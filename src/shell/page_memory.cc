/*
 * Watches address changes and asks for one garbage collection a while after the user goes from a
 * repository to the list.
 */
#include "shell/page_memory.h"

namespace tolvane_lib::shell {

namespace {

constexpr std::string_view kRepositoryList = "/repos";
constexpr std::string_view kRepositoryPrefix = "/repo/";

}  // namespace

std::string_view url_path(std::string_view uri) {
  const auto scheme = uri.find("://");
  if (scheme == std::string_view::npos) return {};
  std::string_view rest = uri.substr(scheme + 3);
  const auto start = rest.find_first_of("/?#");
  if (start == std::string_view::npos || rest[start] != '/') return "/";
  rest = rest.substr(start);
  return rest.substr(0, rest.find_first_of("?#"));
}

void ReleaseAfterLeaving::address_changed(std::string_view uri) {
  std::string_view path = url_path(uri);
  if (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  if (path.starts_with(kRepositoryPrefix)) {
    been_in_repository_ = true;
    pending_ = false;
    return;
  }
  // Other paths leave a pending collection running.
  if (path != kRepositoryList || !been_in_repository_) return;
  been_in_repository_ = false;
  pending_ = true;
  const uint64_t arming = ++armed_;
  memory_.after(kDelayMs, [this, arming] {
    // Leaving, returning and leaving again makes armed_ 2, so the first timer, holding 1, does
    // nothing.
    if (!pending_ || arming != armed_) return;
    pending_ = false;
    memory_.collect_garbage();
  });
}

}  // namespace tolvane_lib::shell
