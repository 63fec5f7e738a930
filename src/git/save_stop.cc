#include "git/save_stop.h"

#include <map>
#include <mutex>
#include <utility>

namespace tolvane_lib::save_stop {

namespace {

struct Running {
  std::shared_ptr<process::StopSignal> signal;
  int holders = 0;
};

std::mutex& registry_mutex() {
  static std::mutex mu;
  return mu;
}

std::map<std::string, Running>& registry() {
  static std::map<std::string, Running> running;
  return running;
}

}  // namespace

Claim::Claim(std::string repo_path) : repo_path_(std::move(repo_path)) {
  std::lock_guard lock(registry_mutex());
  Running& running = registry()[repo_path_];
  if (!running.signal) running.signal = std::make_shared<process::StopSignal>();
  ++running.holders;
  signal_ = running.signal;
}

Claim::~Claim() {
  std::lock_guard lock(registry_mutex());
  auto it = registry().find(repo_path_);
  if (it != registry().end() && --it->second.holders <= 0) registry().erase(it);
}

bool stop(const std::string& repo_path) {
  std::lock_guard lock(registry_mutex());
  auto it = registry().find(repo_path);
  if (it == registry().end()) return false;
  it->second.signal->stop();
  return true;
}

Result<Unit> cancel_save(std::string repo_path) {
  (void)stop(repo_path);
  return Unit{};
}

}  // namespace tolvane_lib::save_stop
