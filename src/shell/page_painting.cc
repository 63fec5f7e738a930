#include "shell/page_painting.h"

#include <glib.h>

namespace tolvane_lib::shell {

void paint_page_on_processor() {
  // Painted on the graphics driver, the layers' tiles and the painter's caches live in the page
  // process's C allocator wherever the driver is a software one, grow with each large screen
  // drawn and stay alive when the page leaves it: after a day of switching on a big repository
  // about 90 MB more that no collection or trim gives back. Painted on the processor they stay
  // at about a third of that, and the editor scrolls as fast.
  g_setenv(kPaintOnProcessorVariable, "1", FALSE);
}

}  // namespace tolvane_lib::shell
