// Test tool: acts on the application's window through the X server, as a user's keyboard and the
// window manager do, so the events pass through GTK like real ones.
//   x_window <title> ctrl-q   focuses the window titled <title> and presses Ctrl+Q
//   x_window <title> close    asks the window to close (WM_DELETE_WINDOW, as its close button does)
// Exits 0 when the events were sent, 2 when no such window exists, 1 on any other failure.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstring>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: x_window <title> ctrl-q|close\n");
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
  const std::string action = argv[2];
  if (action == "ctrl-q") {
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
