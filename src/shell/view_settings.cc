#include "shell/view_settings.h"

namespace tolvane_lib::shell {

void apply_view_settings(WebKitSettings* settings) {
  // Drawn without composited layers. With them the page process keeps its layers' tiles in the C
  // allocator, which grows with each large screen drawn and gives nothing back when the page
  // leaves the screen: after a day of switching on a big repository about 90 MB more, alive,
  // that no collection or trim returns. Without them the process stays near its first size, and
  // the editor's screens (one scrolled document, no 3D, no video) draw as fast.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace tolvane_lib::shell
