// Test tool: acts on the application's window through the X server, as a user's keyboard and the
// window manager do, so the events pass through GTK like real ones.
//   x_window <title> ctrl-q   focuses the window titled <title> and presses Ctrl+Q
//   x_window <title> close    asks the window to close (WM_DELETE_WINDOW, as its close button does)
//   x_window <title> key <combo>   focuses the window and presses a combination such as ctrl+shift+z
//   x_window <title> type <text>   focuses the window and types <text> (letters, digits, spaces)
// Exits 0 when the events were sent, 2 when no such window exists, 1 on any other failure.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

Window find_window(Display* display, Window parent, const std::string& title) {
  Window root_return;
  Window parent_return;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, parent, &root_return, &parent_return, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    XWindowAttributes attributes;
    if (XFetchName(display, children[i], &name) && name && title == name &&
        XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable) {
      found = children[i];
    }
    if (name) XFree(name);
    if (!found) found = find_window(display, children[i], title);
  }
  if (children) XFree(children);
  return found;
}

void press(Display* display, KeySym symbol, bool down) {
  XTestFakeKeyEvent(display, XKeysymToKeycode(display, symbol), down ? True : False, CurrentTime);
}

// "ctrl+shift+z": modifiers held, the last key pressed and released, modifiers let go.
bool press_combo(Display* display, const std::string& combo) {
  std::vector<KeySym> held;
  std::string::size_type start = 0;
  for (;;) {
    const auto plus = combo.find('+', start);
    const std::string part = combo.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    KeySym symbol = NoSymbol;
    if (part == "ctrl") symbol = XK_Control_L;
    else if (part == "shift") symbol = XK_Shift_L;
    else if (part == "alt") symbol = XK_Alt_L;
    else symbol = XStringToKeysym(part.c_str());
    if (symbol == NoSymbol || XKeysymToKeycode(display, symbol) == 0) return false;
    held.push_back(symbol);
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  for (KeySym symbol : held) press(display, symbol, true);
  for (auto it = held.rbegin(); it != held.rend(); ++it) press(display, *it, false);
  return true;
}

bool type_text(Display* display, const std::string& text) {
  for (char c : text) {
    const bool upper = c >= 'A' && c <= 'Z';
    std::string name;
    if (c == ' ') name = "space";
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) name = std::string(1, c);
    else if (upper) name = std::string(1, static_cast<char>(c - 'A' + 'a'));
    else return false;
    if (!press_combo(display, upper ? "shift+" + name : name)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string action = argc >= 3 ? argv[2] : "";
  const bool with_text = action == "key" || action == "type";
  if (argc != (with_text ? 4 : 3)) {
    std::fprintf(stderr, "usage: x_window <title> ctrl-q|close|key <combo>|type <text>\n");
    return 1;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "x_window: cannot open the display\n");
    return 1;
  }
  Window window = find_window(display, DefaultRootWindow(display), argv[1]);
  if (!window) {
    std::fprintf(stderr, "x_window: no window titled %s\n", argv[1]);
    XCloseDisplay(display);
    return 2;
  }
  if (with_text) {
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    const bool sent = action == "key" ? press_combo(display, argv[3]) : type_text(display, argv[3]);
    if (!sent) {
      std::fprintf(stderr, "x_window: cannot send %s\n", argv[3]);
      XCloseDisplay(display);
      return 1;
    }
  } else if (action == "ctrl-q") {
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    press(display, XK_Control_L, true);
    press(display, XK_q, true);
    press(display, XK_q, false);
    press(display, XK_Control_L, false);
  } else if (action == "close") {
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
  } else {
    std::fprintf(stderr, "x_window: unknown action %s\n", argv[2]);
    XCloseDisplay(display);
    return 1;
  }
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}
