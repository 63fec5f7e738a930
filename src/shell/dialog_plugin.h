#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/expected.h"
#include "shell/plugin.h"

namespace tolvane_lib::shell {

enum class MessageKind { Info, Warning, Error };
enum class MessageButtons { Ok, OkCancel, YesNo };

/// `message` arguments: {"message", "title"?, "kind"?: "info"|"warning"|"error",
/// "buttons"?: "ok"|"okCancel"|"yesNo"}.
struct MessageRequest {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::Info;
  MessageButtons buttons = MessageButtons::Ok;
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the leading "."; "*" matches every file
};

/// `open` and `save` arguments: {"title"?, "defaultPath"?, "filters"?: [{"name", "extensions"}],
/// and for `open` only "directory"?: bool, "multiple"?: bool}.
struct FileRequest {
  bool save = false;
  std::string title;
  std::optional<std::string> default_path;
  bool directory = false;
  bool multiple = false;
  std::vector<FileFilter> filters;
};

/// The request in `args`, or the plain-text complaint about the first bad argument.
Expected<MessageRequest, std::string> parse_message_request(const nlohmann::json& args);
/// As above for `open` (save false) and `save` (save true).
Expected<FileRequest, std::string> parse_file_request(const nlohmann::json& args, bool save);

/// A file-name pattern that matches `extension` in any letter case ("json" → "*.[jJ][sS][oO][nN]").
std::string extension_pattern(std::string_view extension);

/// The answer to a file dialog: null when nothing was chosen, the list of paths for a
/// multiple selection, otherwise the one path.
nlohmann::json file_dialog_answer(const std::vector<std::string>& chosen, bool multiple);

/// The "dialog" plugin: `message` → true when the user accepted (OK or Yes), `open` and `save`
/// → as `file_dialog_answer`. The dialogs are modal to the active window and never block the
/// main loop.
class DialogPlugin : public Plugin {
 public:
  std::string name() const override { return "dialog"; }
  void handle(const std::string& command, const nlohmann::json& args, ReplyHandle reply) override;
};

}  // namespace tolvane_lib::shell
