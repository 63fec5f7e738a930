/*
 * Serves canned HTTP over a loopback socket, with helpers that build git protocol responses for
 * it. The constructor binds, listens and learns its address before starting the thread that
 * accepts connections, so the URL can be used as soon as it returns. A failed setup shows only in
 * ok(), which tests check first.
 */
#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

namespace tolvane_tests {

LoopbackServer::LoopbackServer(std::function<void(int, const std::string&)> serve) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is left at zero, so the system picks a free one and getsockname reads it back.
  socklen_t len = sizeof addr;
  ok_ = listener_ >= 0 && ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
        ::listen(listener_, 8) == 0 && ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  url_ = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/acme/app.git";
  // The system still completes connections into the listen queue, so a client connects and then
  // waits.
  if (!serve) return;
  thread_ = std::thread([this, serve] {
    while (true) {
      int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) return;
      std::string head;
      char c;
      while (!head.ends_with("\r\n\r\n") && ::read(connection, &c, 1) == 1) head.push_back(c);
      serve(connection, head);
      ::close(connection);
    }
  });
}

// Shutting the listener down makes a blocked accept4 fail, which ends the loop; the join therefore
// has to come before the close.
LoopbackServer::~LoopbackServer() {
  ::shutdown(listener_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
}

std::string LoopbackServer::base() const { return url_.substr(0, url_.find("/acme/") + 1); }

std::string pkt(const std::string& payload) {
  char length[5];
  // The length counts its own four hex digits: a payload of 26 bytes gets the prefix "001e".
  std::snprintf(length, sizeof length, "%04zx", payload.size() + 4);
  return length + payload;
}

std::string advertise_branch(const std::string& branch, const std::string& sha) {
  const std::string body = pkt("# service=git-upload-pack\n") + "0000" +
                           pkt(sha + " refs/heads/" + branch + std::string(1, '\0') + "agent=test\n") + "0000";
  return "HTTP/1.1 200 OK\r\nContent-Type: application/x-git-upload-pack-advertisement\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace tolvane_tests
