#include "base/process.h"

#include "base/file_access.h"
#include "base/posix_path.h"
#include "base/utf8.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace tolvane_lib::process {

namespace {

constexpr char kSeparator = ':';
constexpr size_t kReadChunk = 64 * 1024;
constexpr size_t kWriteChunk = 64 * 1024;

std::error_code os_error(int err) { return {err, std::system_category()}; }

using file_access::Fd;

/// Both ends of a new pipe, close-on-exec so no other child inherits them.
Expected<std::pair<Fd, Fd>, std::error_code> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return unexpected(os_error(errno));
  return std::pair<Fd, Fd>{Fd(fds[0]), Fd(fds[1])};
}


bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

/// Appends up to `max` bytes read from `fd` to `sink`: how many (0 at end-of-file), or the
/// error (EAGAIN among them).
Expected<size_t, std::error_code> append_read(int fd, std::string& sink, size_t max) {
  size_t old = sink.size();
  sink.resize(old + max);
  ssize_t got;
  do {
    got = ::read(fd, sink.data() + old, max);
  } while (got < 0 && errno == EINTR);
  int err = errno;
  sink.resize(old + (got > 0 ? static_cast<size_t>(got) : 0));
  if (got < 0) return unexpected(os_error(err));
  return static_cast<size_t>(got);
}

/// Reads what `fd` has ready into `sink`; false at end-of-file.
Expected<bool, std::error_code> read_ready(int fd, std::string& sink) {
  size_t old = sink.size();
  if (sink.capacity() - old < kReadChunk) sink.reserve(std::max(sink.capacity() * 2, old + kReadChunk));
  auto got = append_read(fd, sink, kReadChunk);
  if (!got) {
    if (got.error().value() == EAGAIN || got.error().value() == EWOULDBLOCK) return true;
    return unexpected(got.error());
  }
  return *got > 0;
}

/// Reads into `sink` what `fd` holds now and nothing that arrives later, so a writer that
/// never stops can't hold the caller.
Expected<Unit, std::error_code> read_held(int fd, std::string& sink) {
  int held = 0;
  if (::ioctl(fd, FIONREAD, &held) != 0) return unexpected(os_error(errno));
  size_t left = static_cast<size_t>(std::max(held, 0));
  while (left > 0) {
    auto got = append_read(fd, sink, left);
    if (!got) return unexpected(got.error());
    if (*got == 0) break;
    left -= *got;
  }
  return Unit{};
}

}  // namespace

StopSignal::StopSignal(std::function<void(int)> before_kill)
    : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), before_kill_(std::move(before_kill)) {}

StopSignal::~StopSignal() {
  if (fd_ >= 0) ::close(fd_);
}

void StopSignal::stop() {
  stopped_.store(true);
  if (fd_ >= 0) {
    uint64_t one = 1;
    (void)!::write(fd_, &one, sizeof one);
  }
}

bool StopSignal::stopped() const { return stopped_.load(); }

namespace {

/// Waits for `pid` to end; the exit code, or -1 when a signal ended it.
Expected<int32_t, std::error_code> reap(pid_t pid) {
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return unexpected(os_error(errno));
  if (WIFEXITED(status)) return static_cast<int32_t>(WEXITSTATUS(status));
  return -1;
}

/// The exit code when `pid` has ended (reaping it), nothing while it runs.
Expected<std::optional<int32_t>, std::error_code> reap_if_ended(pid_t pid) {
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return unexpected(os_error(errno));
  if (r == 0) return std::optional<int32_t>();
  if (WIFEXITED(status)) return std::optional<int32_t>(WEXITSTATUS(status));
  return std::optional<int32_t>(-1);
}

/// True once `pid` has ended, without reaping it (its id, and its group's, stay reserved).
bool has_ended(pid_t pid) {
  siginfo_t info{};
  int r;
  do {
    r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (r < 0 && errno == EINTR);
  return r < 0 || info.si_pid == pid;
}

/// Ends a child that is stopped or out of time: asked first (SIGTERM: git then removes its own
/// lock files), killed after kEndGrace, its group with it when it leads one. A stopped child's
/// group is frozen for `before_kill` first.
void end_child(pid_t pid, bool group, const StopSignal* stopped_by) {
  const pid_t target = group ? -pid : pid;
  if (stopped_by && stopped_by->before_kill()) {
    ::kill(target, SIGSTOP);
    stopped_by->before_kill()(static_cast<int>(pid));
  }
  ::kill(target, SIGTERM);
  ::kill(target, SIGCONT);
  const auto until = std::chrono::steady_clock::now() + kEndGrace;
  while (!has_ended(pid) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The leader is not reaped yet, so its group's id is still its own.
  ::kill(target, SIGKILL);
}

/// True when the "NAME=value" entry names `name`.
bool names(std::string_view entry, std::string_view name) {
  return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
}

/// The app's environment with PATH replaced and `changes` applied, as owned "NAME=value" texts.
std::vector<std::string> child_environment(const std::string& path_env,
                                           const std::vector<EnvChange>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    if (names(*e, "PATH")) continue;
    env.emplace_back(*e);
  }
  env.push_back("PATH=" + path_env);
  for (const EnvChange& change : changes) {
    std::erase_if(env, [&](const std::string& entry) { return names(entry, change.name); });
    if (change.value) env.push_back(change.name + "=" + *change.value);
  }
  return env;
}

/// posix_spawn attributes and file actions, released on every path out.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  bool attr_ok = false;
  bool actions_ok = false;
  ~SpawnSetup() {
    if (attr_ok) posix_spawnattr_destroy(&attr);
    if (actions_ok) posix_spawn_file_actions_destroy(&actions);
  }
};

}  // namespace


bool same_path(std::string_view a, std::string_view b) { return posix_path::components(a) == posix_path::components(b); }

std::string child_path(const std::optional<std::string>& starting) {
  std::vector<std::string> entries;
  if (starting && !starting->empty()) {
    size_t start = 0;
    while (true) {
      size_t sep = starting->find(kSeparator, start);
      if (sep == std::string::npos) {
        entries.push_back(starting->substr(start));
        break;
      }
      entries.push_back(starting->substr(start, sep - start));
      start = sep + 1;
    }
  }
  for (std::string_view folder : kStandardFolders) {
    bool present = false;
    for (const std::string& e : entries) {
      if (same_path(e, folder)) {
        present = true;
        break;
      }
    }
    if (!present) entries.emplace_back(folder);
  }
  std::string joined;
  for (size_t i = 0; i < entries.size(); ++i) {
    assert(entries[i].find(kSeparator) == std::string::npos &&
           "standard locations contain no platform PATH separator");
    if (i) joined.push_back(kSeparator);
    joined += entries[i];
  }
  return joined;
}

Expected<std::string, std::error_code> resolve_program(
    const std::string& program, std::string_view path_env,
    const std::optional<std::filesystem::path>& cwd) {
  if (program.empty()) return unexpected(os_error(ENOENT));
  if (program.find('/') != std::string::npos) return program;
  bool denied = false;
  size_t start = 0;
  while (start <= path_env.size()) {
    size_t sep = path_env.find(kSeparator, start);
    if (sep == std::string_view::npos) sep = path_env.size();
    std::string dir(path_env.substr(start, sep - start));
    start = sep + 1;
    // An empty entry means the child's current folder, as with the usual exec lookup.
    std::string candidate = dir.empty() ? "./" + program : dir + "/" + program;
    std::string probe = candidate;
    if (cwd && !cwd->empty() && candidate[0] != '/') probe = (*cwd / candidate).string();
    struct stat st;
    if (::stat(probe.c_str(), &st) != 0) {
      if (errno == EACCES) denied = true;
      continue;
    }
    if (S_ISREG(st.st_mode) && ::access(probe.c_str(), X_OK) == 0) return candidate;
    denied = true;
  }
  return unexpected(os_error(denied ? EACCES : ENOENT));
}

void ignore_sigpipe() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGPIPE, &sa, nullptr);
}

Expected<Command, std::error_code> SystemProcess::build_command(
    const std::string& program, const std::vector<std::string>& args,
    const std::optional<std::filesystem::path>& cwd, const std::vector<EnvChange>& env) const {
  auto invalid = [] { return unexpected(os_error(EINVAL)); };
  if (has_nul(program)) return invalid();
  for (const std::string& a : args) {
    if (has_nul(a)) return invalid();
  }
  if (cwd && has_nul(cwd->native())) return invalid();
  for (const EnvChange& change : env) {
    if (change.name.empty() || has_nul(change.name) ||
        change.name.find('=') != std::string::npos) {
      return invalid();
    }
    if (change.value && has_nul(*change.value)) return invalid();
  }
  std::optional<std::string> starting = base_path_;
  if (!starting) {
    if (const char* p = std::getenv("PATH")) starting = std::string(p);
  }
  if (starting && has_nul(*starting)) return invalid();
  return Command{program, args, cwd, child_path(starting), env};
}

RunResult SystemProcess::run_with(const std::string& program,
                                  const std::vector<std::string>& args,
                                  const std::optional<std::filesystem::path>& cwd,
                                  const RunOptions& options) const {
  const std::string_view* input = options.input ? &*options.input : nullptr;
  auto command = build_command(program, args, cwd, options.env);
  if (!command) return unexpected(command.error());
  if (options.required_folder) {
    if (has_nul(options.required_folder->native())) return unexpected(os_error(EINVAL));
    // O_PATH needs no read permission; entering the folder needs search permission.
    Fd folder(::open(options.required_folder->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return unexpected(os_error(errno));
    if (::faccessat(folder.get(), ".", X_OK, 0) != 0) return unexpected(os_error(errno));
  }
  auto file = resolve_program(command->program, command->path_env, command->cwd);
  if (!file) return unexpected(file.error());

  Fd in_read, in_write;
  if (input) {
    auto p = make_pipe();
    if (!p) return unexpected(p.error());
    in_read = std::move(p->first);
    in_write = std::move(p->second);
    // Only the app's end is non-blocking; the child reads its end normally.
    int fl = ::fcntl(in_write.get(), F_GETFL);
    if (fl < 0 || ::fcntl(in_write.get(), F_SETFL, fl | O_NONBLOCK) < 0) {
      return unexpected(os_error(errno));
    }
  }
  auto out_pipe = make_pipe();
  if (!out_pipe) return unexpected(out_pipe.error());
  auto err_pipe = make_pipe();
  if (!err_pipe) return unexpected(err_pipe.error());
  Fd out_read = std::move(out_pipe->first), out_write = std::move(out_pipe->second);
  Fd err_read = std::move(err_pipe->first), err_write = std::move(err_pipe->second);

  SpawnSetup setup;
  int rc = posix_spawnattr_init(&setup.attr);
  if (rc != 0) return unexpected(os_error(rc));
  setup.attr_ok = true;
  rc = posix_spawn_file_actions_init(&setup.actions);
  if (rc != 0) return unexpected(os_error(rc));
  setup.actions_ok = true;

  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  rc = posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&setup.attr, &empty);
  if (rc == 0) {
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (options.new_session) flags |= POSIX_SPAWN_SETSID;
    rc = posix_spawnattr_setflags(&setup.attr, flags);
  }
  if (rc == 0) {
    rc = input ? posix_spawn_file_actions_adddup2(&setup.actions, in_read.get(), 0)
               : posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, out_write.get(), 1);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, err_write.get(), 2);
  // Descriptors other code opened without close-on-exec must not reach the child either.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  if (rc == 0 && command->cwd) {
    rc = posix_spawn_file_actions_addchdir_np(&setup.actions, command->cwd->c_str());
  }
  if (rc != 0) return unexpected(os_error(rc));

  std::vector<std::string> env = child_environment(command->path_env, command->env);
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<char*> argv;
  argv.reserve(command->args.size() + 2);
  argv.push_back(command->program.data());
  for (std::string& a : command->args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  rc = posix_spawn(&pid, file->c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
  if (rc != 0) return unexpected(os_error(rc));

  // The child holds its own copies; ours would keep the pipes from reaching end-of-file.
  in_read.close();
  out_write.close();
  err_write.close();

  std::string out_bytes, err_bytes;
  size_t written = 0;
  if (input && input->empty()) in_write.close();

  // The child's end is seen on a descriptor of its own, since its outputs may never reach
  // end-of-file. Without one (an old kernel) the call waits for end-of-file as before.
  Fd exit_fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  std::optional<int32_t> exit_code;
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> limit_at;
  if (options.time_limit) limit_at = Clock::now() + *options.time_limit;
  std::optional<Clock::time_point> drain_until;

  std::optional<std::error_code> failure;
  bool timed_out = false;
  bool drained = false;
  bool stopped = false;
  const StopSignal* stop = options.stop;
  // Without a descriptor of its own the signal is looked at every tenth of a second.
  const bool stop_polled = stop && stop->fd() < 0;
  // The child's end is awaited here too, so a child that closed its outputs and runs on is
  // still held to the time limit.
  while (!failure && (out_read || err_read || in_write || (exit_fd && !exit_code))) {
    // A child that has already ended is not signalled: its id may be another's by now.
    if (stop && stop->stopped() && !exit_code) {
      stopped = true;
      break;
    }
    pollfd fds[5];
    Fd* owners[5];
    nfds_t n = 0;
    if (stop && !stop_polled) {
      fds[n] = {stop->fd(), POLLIN, 0};
      owners[n++] = nullptr;
    }
    if (out_read) {
      fds[n] = {out_read.get(), POLLIN, 0};
      owners[n++] = &out_read;
    }
    if (err_read) {
      fds[n] = {err_read.get(), POLLIN, 0};
      owners[n++] = &err_read;
    }
    if (in_write) {
      fds[n] = {in_write.get(), POLLOUT, 0};
      owners[n++] = &in_write;
    }
    if (exit_fd && !exit_code) {
      fds[n] = {exit_fd.get(), POLLIN, 0};
      owners[n++] = &exit_fd;
    }
    const std::optional<Clock::time_point> wake = drain_until ? drain_until : limit_at;
    int timeout = -1;
    if (wake) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*wake - Clock::now()).count();
      timeout = static_cast<int>(std::clamp<long long>(left, 0, 60 * 60 * 1000));
    }
    if (stop_polled && (timeout < 0 || timeout > 100)) timeout = 100;
    int ready = ::poll(fds, n, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      failure = os_error(errno);
      break;
    }
    for (nfds_t k = 0; k < n && !failure; ++k) {
      if (fds[k].revents == 0) continue;
      if (owners[k] == nullptr) continue;  // the stop signal: seen at the loop's head
      Fd& fd = *owners[k];
      if (&fd == &exit_fd) {
        auto code = reap_if_ended(pid);
        if (!code) {
          failure = code.error();
        } else if (*code) {
          exit_code = **code;
          drain_until = Clock::now() + options.drain_after_exit;
        }
        continue;
      }
      if (&fd == &in_write) {
        size_t len = std::min(kWriteChunk, input->size() - written);
        ssize_t put = ::write(fd.get(), input->data() + written, len);
        if (put < 0) {
          if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
          failure = os_error(errno);
          break;
        }
        written += static_cast<size_t>(put);
        if (written == input->size()) fd.close();
        continue;
      }
      std::string& sink = &fd == &out_read ? out_bytes : err_bytes;
      const size_t before = sink.size();
      auto more = read_ready(fd.get(), sink);
      if (&fd == &err_read && options.on_stderr && sink.size() > before) {
        options.on_stderr(std::string_view(sink).substr(before));
      }
      if (!more) {
        failure = more.error();
      } else if (!*more) {
        fd.close();
      }
    }
    // Checked after every wake-up, so output that keeps coming can't stretch either bound.
    const std::optional<Clock::time_point> due = drain_until ? drain_until : limit_at;
    if (!failure && due && Clock::now() >= *due) {
      if (drain_until) {
        drained = true;
      } else {
        timed_out = true;
      }
      break;
    }
  }
  // A reader that woke late still takes what the pipes held at the end of the drain.
  if (drained) {
    for (Fd* fd : {&out_read, &err_read}) {
      if (!*fd || failure) continue;
      std::string& sink = fd == &out_read ? out_bytes : err_bytes;
      const size_t before = sink.size();
      auto held = read_held(fd->get(), sink);
      if (fd == &err_read && options.on_stderr && sink.size() > before) {
        options.on_stderr(std::string_view(sink).substr(before));
      }
      if (!held) failure = held.error();
    }
  }
  // Without a descriptor for the child's end, the time limit is kept by looking now and then.
  while (!failure && !timed_out && !stopped && !exit_code && !exit_fd && limit_at) {
    auto code = reap_if_ended(pid);
    if (!code) {
      failure = code.error();
    } else if (*code) {
      exit_code = **code;
    } else if (Clock::now() >= *limit_at) {
      timed_out = true;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  if (timed_out || stopped) {
    // A session leader's group holds what it started; without one only the child is ours.
    end_child(pid, options.new_session, stopped ? options.stop : nullptr);
    failure = os_error(stopped ? ECANCELED : ETIMEDOUT);
  }
  // Closing our ends first lets a child still writing get EPIPE and finish.
  in_write.close();
  out_read.close();
  err_read.close();
  if (failure) {
    // Reaped so no zombie is left behind.
    if (!exit_code) (void)reap(pid);
    return unexpected(*failure);
  }

  if (!exit_code) {
    auto code = reap(pid);
    if (!code) return unexpected(code.error());
    exit_code = *code;
  }
  return ProcessOutput{utf8::decode_lossy_owned(std::move(out_bytes)), utf8::decode_lossy_owned(std::move(err_bytes)),
                       *exit_code};
}

}  // namespace tolvane_lib::process
