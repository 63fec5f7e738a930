#pragma once

#include <functional>
#include <string>
#include <thread>

namespace tolvane_tests {

/// A loopback HTTP server on a port of its own. Each connection is handed to `serve` on the
/// server's thread with the request's head (up to its blank line) already read, and closed
/// after it; connections are taken one after another until the server goes. Without `serve`,
/// connections are never taken: a server that never answers. `url` names a repository on it.
class LoopbackServer {
 public:
  explicit LoopbackServer(std::function<void(int connection, const std::string& head)> serve);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  bool ok() const { return ok_; }
  /// http://127.0.0.1:<port>/acme/app.git
  const std::string& url() const { return url_; }
  /// http://127.0.0.1:<port>/
  std::string base() const;

 private:
  int listener_ = -1;
  bool ok_ = false;
  std::string url_;
  std::thread thread_;
};

/// A pkt-line of git's protocol.
std::string pkt(const std::string& payload);

/// The ref advertisement of git's smart HTTP protocol for one branch, as a whole response.
std::string advertise_branch(const std::string& branch, const std::string& sha);

}  // namespace tolvane_tests
