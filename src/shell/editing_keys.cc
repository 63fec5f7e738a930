#include "shell/editing_keys.h"

#include <gdk/gdk.h>

#include <string>

namespace tolvane_lib::shell {

std::optional<std::string_view> editing_command_for_key(unsigned keyval, unsigned state) {
  const unsigned relevant = state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK |
                                     GDK_HYPER_MASK | GDK_META_MASK);
  const unsigned key = gdk_keyval_to_lower(keyval);
  if (relevant == GDK_CONTROL_MASK && key == GDK_KEY_z) return "undo";
  if (relevant == (GDK_CONTROL_MASK | GDK_SHIFT_MASK) && key == GDK_KEY_z) return "redo";
  if (relevant == GDK_CONTROL_MASK && key == GDK_KEY_y) return "redo";
  return std::nullopt;
}

std::string editing_command_script(std::string_view command) {
  // A text box's own undo history lives in the page; the check keeps the keys from reaching a
  // field the user is not in.
  std::string script =
      "(() => { const el = document.activeElement; if (!el) return false;"
      " const text = el.isContentEditable || el.tagName === 'TEXTAREA' ||"
      " (el.tagName === 'INPUT' && /^(text|search|url|tel|email|password|number)$/.test(el.type));"
      " if (!text || el.readOnly || el.disabled) return false; return document.execCommand('";
  script += command;
  script += "'); })()";
  return script;
}

}  // namespace tolvane_lib::shell
