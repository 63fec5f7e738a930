/*
 * Turns a record from the interface into one log event whose fields are a fixed marker, the
 * message and a typed rendering of the JSON attached to it. Both entry points check the level
 * first, then share `frontend_fields`, so the process-wide log and a given pipeline receive the
 * same fields. The rendering recurses through arrays and objects, appending to a single string.
 */
#include "logging/log_event.h"

#include <cstdio>

namespace tolvane_lib::commands {
namespace {

constexpr std::string_view kTarget = "tolvane_lib::commands";

void append_escaped_codepoint(std::string& out, unsigned cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u{%x}", cp);
  out += buf;
}

// Quotes `text` with debug-string escapes: quote, backslash and the usual control
// characters by name, any other control character as \u{hex}.
void append_quoted(std::string& out, const std::string& text) {
  out += '"';
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          append_escaped_codepoint(out, c);
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
          // C1 control characters (U+0080..U+009F) are two bytes in UTF-8.
          append_escaped_codepoint(out, static_cast<unsigned char>(text[i + 1]));
          ++i;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// Appends the value with its type named, calling itself for nested values: [1, "a", null] becomes
// Array [Number(1), String("a"), Null].
void append_typed(std::string& out, const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      out += "Null";
      break;
    case nlohmann::json::value_t::boolean:
      out += value.get<bool>() ? "Bool(true)" : "Bool(false)";
      break;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      out += "Number(";
      out += value.dump();
      out += ')';
      break;
    case nlohmann::json::value_t::string:
      out += "String(";
      append_quoted(out, value.get_ref<const std::string&>());
      out += ')';
      break;
    case nlohmann::json::value_t::array: {
      out += "Array [";
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ", ";
        first = false;
        append_typed(out, element);
      }
      out += ']';
      break;
    }
    case nlohmann::json::value_t::object: {
      // nlohmann::json keeps object members in sorted key order.
      out += "Object {";
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ", ";
        first = false;
        // Keys are escaped like strings, so a quote within a key cannot end it early.
        append_quoted(out, key);
        out += ": ";
        append_typed(out, member);
      }
      out += '}';
      break;
    }
    // Binary values have no JSON text form and are rendered like null.
    case nlohmann::json::value_t::binary:
      out += "Null";
      break;
  }
}

std::vector<logging::Field> frontend_fields(const std::string& message,
                                            const std::optional<nlohmann::json>& fields) {
  // Both leading fields are called "message" because such fields are written as bare values; the
  // line then reads "frontend x fields=None".
  return {{"message", "frontend"}, {"message", message}, {"fields", render_fields(fields)}};
}

}  // namespace

std::string render_fields(const std::optional<nlohmann::json>& fields) {
  // A missing value and a top-level null look the same in the log; a null nested deeper is
  // rendered as "Null".
  if (!fields || fields->is_null()) return "None";
  std::string out = "Some(";
  append_typed(out, *fields);
  out += ')';
  return out;
}

void log_event(FrontendLogLevel level, const std::string& message,
               const std::optional<nlohmann::json>& fields) {
  // Checking the level first spares the cost of rendering; the filter for the target is applied
  // later, in `emit`.
  if (!logging::enabled(level)) return;
  logging::emit(level, kTarget, frontend_fields(message, fields));
}

void log_event_with(logging::Pipeline& pipeline, FrontendLogLevel level,
                    const std::string& message, const std::optional<nlohmann::json>& fields) {
  if (!pipeline.enabled(level)) return;
  pipeline.emit(level, kTarget, frontend_fields(message, fields));
}

}  // namespace tolvane_lib::commands
