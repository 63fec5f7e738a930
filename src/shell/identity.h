#pragma once

namespace tolvane_lib::shell {

inline constexpr const char kProductName[] = "tolvane";
inline constexpr const char kVersion[] = "0.1.0";
inline constexpr const char kIdentifier[] = "io.brindlecot.tolvane";
inline constexpr const char kAuthors[] = "Brindlecot";
/// The window shell's own version, reported to the interface beside the program's.
inline constexpr const char kShellVersion[] = "0.1.0";
inline constexpr const char kDescription[] = "A desktop editor for translation files kept in GitHub repositories";

}  // namespace tolvane_lib::shell
