#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/expected.h"
#include "shell/plugin.h"

namespace tolvane_lib::shell {

/// Hands a URL to the user's default handler. The real implementation is GioUriLauncher.
class UriLauncher {
 public:
  using Done = std::function<void(Expected<Unit, std::string>)>;
  virtual ~UriLauncher() = default;
  /// Starts opening `url` (main thread); `done` is called once, on the main thread, with the
  /// outcome or the system's error text.
  virtual void launch(const std::string& url, Done done) = 0;
};

/// Opens through GIO's default application for the URL's scheme (portal-aware, never blocks).
class GioUriLauncher : public UriLauncher {
 public:
  void launch(const std::string& url, Done done) override;
};

/// Opens `url` in the user's browser when the browser policy accepts it; otherwise calls
/// `done` at once with the policy's refusal. Nothing else ever reaches the launcher.
void open_in_browser(UriLauncher& launcher, const std::string& url, UriLauncher::Done done);

/// The "opener" plugin: `open` ({"url": text}) → null once the browser was started.
class OpenerPlugin : public Plugin {
 public:
  explicit OpenerPlugin(std::shared_ptr<UriLauncher> launcher = std::make_shared<GioUriLauncher>())
      : launcher_(std::move(launcher)) {}
  std::string name() const override { return "opener"; }
  void handle(const std::string& command, const nlohmann::json& args, ReplyHandle reply) override;

 private:
  std::shared_ptr<UriLauncher> launcher_;
};

}  // namespace tolvane_lib::shell
