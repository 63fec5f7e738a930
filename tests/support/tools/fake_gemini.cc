// A loopback HTTPS fake of the Gemini REST API for the end-to-end tests and benchmarks.
//   fake_gemini --ca-out FILE [--log FILE] [--latency-ms N] [--stream-lines N] [--control-dir DIR]
// Writes the test CA to FILE, prints "127.0.0.1:PORT" on a line of its own and answers every
// request in the automatic mode (or as the control folder says) until it receives SIGTERM or SIGINT.
// Like the real service it keeps connections open for further requests.

#include <pthread.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "support/fake_gemini.h"

int main(int argc, char** argv) {
  tolvane_tests::FakeGemini::Options options;
  options.automatic = true;
  options.keep_alive = true;
  std::filesystem::path ca_out;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    std::string value = argv[i + 1];
    if (flag == "--ca-out") {
      ca_out = value;
    } else if (flag == "--log") {
      options.request_log = value;
    } else if (flag == "--latency-ms") {
      options.latency = std::chrono::milliseconds(std::stoll(value));
    } else if (flag == "--control-dir") {
      options.control_dir = value;
    } else if (flag == "--stream-lines") {
      options.stream_lines = std::stoul(value);
    } else {
      std::cerr << "fake_gemini: unknown option " << flag << "\n";
      return 2;
    }
  }
  if (ca_out.empty()) {
    std::cerr << "usage: fake_gemini --ca-out FILE [--log FILE] [--latency-ms N] [--stream-lines N] [--control-dir DIR]\n";
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  // Blocked before the server's threads start, so only the wait below receives them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  tolvane_tests::FakeGemini fake(options);
  std::filesystem::copy_file(fake.ca_file(), ca_out, std::filesystem::copy_options::overwrite_existing);
  std::cout << fake.host() << std::endl;
  int received = 0;
  sigwait(&stop, &received);
  return 0;
}
