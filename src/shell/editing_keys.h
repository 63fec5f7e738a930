#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvane_lib::shell {

/// The editing command a key press stands for in a text field ("undo", "redo"), if any:
/// Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo. `keyval` is GDK's key value, `state` GDK's
/// modifier mask at the press; Caps Lock, Num Lock and the like do not matter, Alt and Super do.
std::optional<std::string_view> editing_command_for_key(unsigned keyval, unsigned state);

/// The page script that runs `command` (one of the above) through the page's own editing
/// commands, only when the focused element takes text (a text box or an editable element).
std::string editing_command_script(std::string_view command);

}  // namespace tolvane_lib::shell
