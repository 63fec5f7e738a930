/*
 * Answers the page's message, open and save commands with GTK dialogs. The handler parses the JSON
 * arguments into a request, replies at once with a text failure if they are malformed, and
 * otherwise shows the dialog and returns without waiting. The reply handle travels with the dialog
 * as signal data and is called from the response handler, when the user has decided. Parsing, glob
 * patterns and the shape of the file answer are plain functions that need no display.
 */
#include "shell/dialog_plugin.h"

#include <gtk/gtk.h>

#include <cctype>
#include <filesystem>
#include <memory>

#include "bridge/args.h"
#include "shell/identity.h"
#include "shell/ipc_router.h"

namespace tolvane_lib::shell {

namespace {

using nlohmann::json;

// Three outcomes: a missing or null argument gives an empty optional, a string gives its value,
// and another type is an error. Callers therefore test the Expected first and the optional inside
// it second.
Expected<std::optional<std::string>, std::string> optional_string(const json& args, const char* name,
                                                                  const std::string& command) {
  auto it = args.find(name);
  if (it == args.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) {
    return unexpected(args::arg_error(command, name, "expected a string"));
  }
  return std::optional<std::string>(it->get<std::string>());
}

// Missing and null both read as false, so a caller cannot tell them from an explicit false.
Expected<bool, std::string> optional_bool(const json& args, const char* name, const std::string& command) {
  auto it = args.find(name);
  if (it == args.end() || it->is_null()) return false;
  if (!it->is_boolean()) {
    return unexpected(args::arg_error(command, name, "expected a boolean"));
  }
  return it->get<bool>();
}

// Null when there is no default GTK application or it has no active window; the dialogs then open
// without a parent.
GtkWindow* active_window() {
  GApplication* app = g_application_get_default();
  if (!app || !GTK_IS_APPLICATION(app)) return nullptr;
  return gtk_application_get_active_window(GTK_APPLICATION(app));
}

// What the response handler still needs once the request, a local of the command handler, is gone.
struct PendingFile {
  ReplyHandle reply;
  bool multiple;
};

// Returns once the dialog is shown. Only OK and Yes answer "true"; Cancel, No and closing the
// window answer "false".
void show_message(const MessageRequest& request, ReplyHandle reply) {
  GtkMessageType type = request.kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                        : request.kind == MessageKind::Error ? GTK_MESSAGE_ERROR
                                                             : GTK_MESSAGE_INFO;
  GtkButtonsType buttons = request.buttons == MessageButtons::OkCancel ? GTK_BUTTONS_OK_CANCEL
                           : request.buttons == MessageButtons::YesNo  ? GTK_BUTTONS_YES_NO
                                                                       : GTK_BUTTONS_OK;
  // The text goes in through "%s", so a percent sign in the message is shown as it is and not read
  // as a format.
  GtkWidget* dialog =
      gtk_message_dialog_new(active_window(), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             type, buttons, "%s", request.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
  // A C signal takes a plain function pointer, so the lambda captures nothing and gets the reply
  // through data.
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     // Takes back ownership of the heap copy, which is freed when the handler
                     // returns.
                     std::unique_ptr<ReplyHandle> reply(static_cast<ReplyHandle*>(data));
                     gtk_widget_destroy(GTK_WIDGET(d));
                     bool accepted = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES;
                     (*reply)(Reply{true, accepted ? "true" : "false"});
                   }),
                   new ReplyHandle(std::move(reply)));
  gtk_widget_show(dialog);
}

// A directory is opened as it is. For save, "/tmp/a.txt" opens /tmp if that exists and suggests
// the name a.txt, while a bare "a.txt" only suggests the name. For open, a path that is not a
// directory counts only when absolute, because GTK expects a full path there.
void apply_default_path(GtkFileChooser* chooser, const FileRequest& request) {
  namespace fs = std::filesystem;
  if (!request.default_path || request.default_path->empty()) return;
  const fs::path path(*request.default_path);
  std::error_code ec;
  // With an error_code, a missing or unreadable path yields false instead of an exception.
  if (fs::is_directory(path, ec)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  if (request.save) {
    if (path.has_parent_path() && fs::is_directory(path.parent_path(), ec)) {
      gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
    }
    gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
    return;
  }
  if (path.is_absolute()) gtk_file_chooser_set_filename(chooser, path.c_str());
}

void show_file_chooser(const FileRequest& request, ReplyHandle reply) {
  GtkFileChooserAction action = request.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* native = gtk_file_chooser_native_new(
      request.title.c_str(), active_window(), action, request.save ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  if (request.save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!request.save) gtk_file_chooser_set_select_multiple(chooser, request.multiple);
  // Filters match file names, so they are left out when a folder is being picked.
  if (!request.directory) {
    for (const FileFilter& spec : request.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, spec.name.c_str());
      for (const std::string& ext : spec.extensions) {
        gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
      }
      gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    }
  }
  apply_default_path(chooser, request);
  // A save dialog gives one path, so its answer is never a list.
  auto* pending = new PendingFile{std::move(reply), request.multiple && !request.save};
  g_signal_connect(native, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     std::unique_ptr<PendingFile> pending(static_cast<PendingFile*>(data));
                     std::vector<std::string> chosen;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                       for (GSList* n = names; n; n = n->next) {
                         // Copies each name, because the list and its strings are freed right
                         // after the loop.
                         chosen.emplace_back(static_cast<char*>(n->data));
                       }
                       g_slist_free_full(names, g_free);
                     }
                     // A native dialog is not a widget that GTK keeps alive: the reference from
                     // its creation is held until this point and dropped here. The chosen names
                     // were copied before.
                     g_object_unref(d);
                     json answer = file_dialog_answer(chosen, pending->multiple);
                     pending->reply(json_success(answer));
                   }),
                   pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

}  // namespace

// Stops at the first bad argument and names it in the error. Only message is required; an absent
// kind or buttons leaves the default that MessageRequest starts with.
Expected<MessageRequest, std::string> parse_message_request(const json& args) {
  const std::string command = "message";
  if (!args.is_object()) return unexpected(std::string("invalid args for command `message`: expected an object"));
  MessageRequest request;
  auto message = args.find("message");
  if (message == args.end() || !message->is_string()) {
    return unexpected(std::string("invalid args `message` for command `message`: expected a string"));
  }
  request.message = message->get<std::string>();
  auto title = optional_string(args, "title", command);
  if (!title) return unexpected(std::move(title).error());
  request.title = title->value_or(kProductName);
  auto kind = optional_string(args, "kind", command);
  if (!kind) return unexpected(std::move(kind).error());
  // One star reaches the optional, two the string. Names are matched exactly, so "Warning" is an
  // unknown kind.
  if (*kind) {
    if (**kind == "info") request.kind = MessageKind::Info;
    else if (**kind == "warning") request.kind = MessageKind::Warning;
    else if (**kind == "error") request.kind = MessageKind::Error;
    else return unexpected("invalid args `kind` for command `message`: unknown kind \"" + **kind + "\"");
  }
  auto buttons = optional_string(args, "buttons", command);
  if (!buttons) return unexpected(std::move(buttons).error());
  if (*buttons) {
    if (**buttons == "ok") request.buttons = MessageButtons::Ok;
    else if (**buttons == "okCancel") request.buttons = MessageButtons::OkCancel;
    else if (**buttons == "yesNo") request.buttons = MessageButtons::YesNo;
    else return unexpected("invalid args `buttons` for command `message`: unknown buttons \"" + **buttons + "\"");
  }
  return request;
}

// Serves both commands. For save, directory and multiple are not read at all, so even wrongly
// typed values there cause no error.
Expected<FileRequest, std::string> parse_file_request(const json& args, bool save) {
  const std::string command = save ? "save" : "open";
  if (!args.is_object()) return unexpected("invalid args for command `" + command + "`: expected an object");
  FileRequest request;
  request.save = save;
  auto title = optional_string(args, "title", command);
  if (!title) return unexpected(std::move(title).error());
  request.title = title->value_or(save ? "Save File" : "Open File");
  auto default_path = optional_string(args, "defaultPath", command);
  if (!default_path) return unexpected(std::move(default_path).error());
  request.default_path = std::move(*default_path);
  if (!save) {
    auto directory = optional_bool(args, "directory", command);
    if (!directory) return unexpected(std::move(directory).error());
    request.directory = *directory;
    auto multiple = optional_bool(args, "multiple", command);
    if (!multiple) return unexpected(std::move(multiple).error());
    request.multiple = *multiple;
    // Only a missing or null title is replaced; one given by the page stays, even if it is empty.
    if (request.directory && !title->has_value()) request.title = "Open Folder";
  }
  auto filters = args.find("filters");
  if (filters != args.end() && !filters->is_null()) {
    // One text covers each way the list can be malformed, so it is built once before the checks. A
    // single bad entry fails the whole request.
    const std::string bad = args::arg_error(command, "filters", "expected a list of {name, extensions}");
    if (!filters->is_array()) return unexpected(bad);
    for (const json& f : *filters) {
      if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("extensions") ||
          !f["extensions"].is_array()) {
        return unexpected(bad);
      }
      FileFilter filter{f["name"].get<std::string>(), {}};
      for (const json& ext : f["extensions"]) {
        if (!ext.is_string() || ext.get<std::string>().empty()) return unexpected(bad);
        std::string e = ext.get<std::string>();
        // Drops one leading dot, so ".png" and "png" give the same filter.
        if (e.front() == '.') e.erase(0, 1);
        filter.extensions.push_back(std::move(e));
      }
      request.filters.push_back(std::move(filter));
    }
  }
  return request;
}

// GTK globs are case-sensitive, so each letter becomes a pair: "png" gives "*.[pP][nN][gG]", and
// "mp3" gives "*.[mM][pP]3". A lone "*" matches files without an extension too.
std::string extension_pattern(std::string_view extension) {
  if (extension == "*") return "*";
  std::string pattern = "*.";
  for (char c : extension) {
    // The cast matters: isalpha and the case functions are undefined for negative char values,
    // which bytes above 127 can be.
    auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(u));
      pattern += static_cast<char>(std::toupper(u));
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

// Cancelling leaves chosen empty and gives null, even when several files were allowed. With
// multiple set, a single file still comes back as a list of one.
json file_dialog_answer(const std::vector<std::string>& chosen, bool multiple) {
  if (chosen.empty()) return nullptr;
  if (multiple) return chosen;
  return chosen.front();
}

// Each path hands the reply on or calls it directly, then returns, so a command is not answered
// here and again by a dialog.
void DialogPlugin::handle(const std::string& command, const json& args, ReplyHandle reply) {
  if (command == "message") {
    auto request = parse_message_request(args);
    if (!request) {
      reply(text_failure(request.error()));
      return;
    }
    show_message(*request, std::move(reply));
    return;
  }
  if (command == "open" || command == "save") {
    auto request = parse_file_request(args, command == "save");
    if (!request) {
      reply(text_failure(request.error()));
      return;
    }
    show_file_chooser(*request, std::move(reply));
    return;
  }
  reply(text_failure("Command plugin:dialog|" + command + " not found"));
}

}  // namespace tolvane_lib::shell
