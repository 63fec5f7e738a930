#pragma once

namespace tolvane_lib::shell {

/// The environment variable that has WebKit's page process paint its layers with the processor.
inline constexpr const char kPaintOnProcessorVariable[] = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

/// Has the page process, which inherits this process's environment, paint on the processor
/// unless the user chose otherwise. Call before any thread starts and before the page process.
void paint_page_on_processor();

}  // namespace tolvane_lib::shell
