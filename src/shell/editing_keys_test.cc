/*
 * Runs a table of key presses through the key mapping and compares each resulting command, with no
 * window or key event needed. The rows pair presses that must map with near misses that must not.
 */
#include "shell/editing_keys.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <optional>

namespace tolvane_lib::shell {
namespace {

struct KeyCase {
  const char* name;
  unsigned keyval;
  unsigned state;
  std::optional<std::string_view> command;
};

TEST(EditingKeys, MapsTheUsualUndoAndRedoKeys) {
  // Caps Lock delivers a capital Z without the Shift bit, so undo and redo must be told apart by
  // the modifier mask, not by the letter's case. Rows expecting `nullopt` cover extra modifiers as
  // well as other keys.
  const KeyCase cases[] = {
      {"Ctrl+Z", GDK_KEY_z, GDK_CONTROL_MASK, "undo"},
      {"Ctrl+Z with Caps Lock", GDK_KEY_Z, GDK_CONTROL_MASK | GDK_LOCK_MASK, "undo"},
      {"Ctrl+Z with Num Lock", GDK_KEY_z, GDK_CONTROL_MASK | GDK_MOD2_MASK, "undo"},
      {"Ctrl+Shift+Z", GDK_KEY_Z, GDK_CONTROL_MASK | GDK_SHIFT_MASK, "redo"},
      {"Ctrl+Y", GDK_KEY_y, GDK_CONTROL_MASK, "redo"},
      {"plain z", GDK_KEY_z, 0, std::nullopt},
      {"Shift+Z", GDK_KEY_Z, GDK_SHIFT_MASK, std::nullopt},
      {"Ctrl+Alt+Z", GDK_KEY_z, GDK_CONTROL_MASK | GDK_MOD1_MASK, std::nullopt},
      {"Ctrl+Super+Z", GDK_KEY_z, GDK_CONTROL_MASK | GDK_SUPER_MASK, std::nullopt},
      {"Ctrl+Shift+Y", GDK_KEY_Y, GDK_CONTROL_MASK | GDK_SHIFT_MASK, std::nullopt},
      {"Ctrl+Q", GDK_KEY_q, GDK_CONTROL_MASK, std::nullopt},
      {"Ctrl+A", GDK_KEY_a, GDK_CONTROL_MASK, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(editing_command_for_key(c.keyval, c.state), c.command) << c.name;
  }
}

}  // namespace
}  // namespace tolvane_lib::shell
