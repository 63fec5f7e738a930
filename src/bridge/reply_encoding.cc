/*
 * Builds a failed reply from plain text, replacing invalid UTF-8 so that dump does not throw.
 */
#include "bridge/reply_encoding.h"

#include <string>

namespace tolvane_lib::commands {

Reply text_failure(std::string_view text) {
  return Reply{false, nlohmann::json(std::string(text))
                          .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

}  // namespace tolvane_lib::commands
