#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "shell/page_memory.h"

namespace tolvane_lib::shell {

/// PageMemory through WebKit: a message to the extension the page process loads from
/// web_extensions_directory(), which has the page's garbage collected; and GLib's timeouts.
/// Logs how long each request held the page.
class WebKitPageMemory : public PageMemory {
 public:
  explicit WebKitPageMemory(std::function<WebKitWebView*()> view) : view_(std::move(view)) {}
  void collect_garbage() override;
  void after(unsigned ms, std::function<void()> fn) override;

 private:
  std::function<WebKitWebView*()> view_;
};

/// Where the page process finds the shell's extension: "web-extensions" beside the executable
/// (the build tree), else where an install puts it, relative to the executable's prefix
/// ("/usr/bin/tolvane": "/usr/bin/../lib/tolvane/web-extensions").
std::string web_extensions_directory();

}  // namespace tolvane_lib::shell
