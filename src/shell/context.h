#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "base/expected.h"
#include "shell/assets.h"
#include "shell/permissions.h"

namespace tolvane_lib::shell {

/// The one window of the application.
struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";  // a path into the embedded interface files
  std::string title;
  int width = 800;
  int height = 600;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorated = true;
  bool visible = true;
  bool focused = true;
};

/// Name, version and the other facts the shell reports about the package.
struct PackageInfo {
  std::string name;
  std::string version;
  std::string authors;
  std::string description;
};

/// Everything the shell needs before any of the program's code runs. Read-only once built.
struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  WindowConfig window;
  PackageInfo package;
  AssetTable assets{std::span<const EmbeddedFile>()};
  const PermissionTable* permissions = nullptr;
  std::span<const uint8_t> icon_rgba;  // 32×32 RGBA rows
};

/// Builds the context from the values compiled into the executable; fails when the embedded
/// interface or icon is unusable.
Expected<AppContext, std::string> assemble_context();

/// Why assembling the context on its own thread failed.
struct ContextThreadError {
  enum class Kind { Spawn, Assemble } kind;
  std::string message;
};

/// Runs `assemble` on a new thread with a stack of `stack_bytes` and waits for it. Fails with
/// Kind::Spawn ("unable to create thread with 8MiB stack: …") when the thread cannot start,
/// or Kind::Assemble with the assembly's own error.
Expected<AppContext, ContextThreadError> assemble_context_on_thread(
    std::size_t stack_bytes, const std::function<Expected<AppContext, std::string>()>& assemble);

/// The stack of the context thread: 8 MiB.
inline constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

}  // namespace tolvane_lib::shell
