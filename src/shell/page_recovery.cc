/*
 * Names the ways a page process ends and grants or refuses a reload.
 */
#include "shell/page_recovery.h"

namespace tolvane_lib::shell {

std::string_view page_end_name(PageEnd end) {
  switch (end) {
    case PageEnd::Crashed:
      return "crashed";
    case PageEnd::ExceededMemoryLimit:
      return "exceeded memory limit";
    case PageEnd::TerminatedByApi:
      return "terminated by API";
  }
  return "unknown";
}

bool PageRecovery::reload_after(PageEnd end, int64_t now) {
  if (end == PageEnd::TerminatedByApi) return false;
  if (last_reload_ && now - *last_reload_ < kQuietMicroseconds) return false;
  // Stored only for a granted reload: after one at 0 s, a refusal at 9 s still lets 11 s through.
  last_reload_ = now;
  return true;
}

}  // namespace tolvane_lib::shell
