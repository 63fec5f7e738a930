#pragma once

namespace tolvane_lib {

/// The library's entry point: starts logging, sets up the window shell with its plugins and
/// the command dispatcher, assembles the application context and runs the event loop on the
/// calling (main) thread. Returns the process exit status; 101 when start-up fails.
int run();

}  // namespace tolvane_lib
