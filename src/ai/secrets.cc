/*
 * Stores, reads and removes secrets through libsecret's blocking calls without letting them block
 * the caller for good. Each SystemKeychain method goes through run, which starts a detached thread
 * for perform and waits for its result up to the time-out. Both sides share one Call, whose mutex
 * guards the result and the finished flag. The Call lives until the later of the two lets go of
 * it.
 */
#include "ai/secrets.h"

#include <libsecret/secret.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace tolvane_lib::secrets {

namespace {

// Zero-initialising the struct leaves an unnamed attribute after the two set here, which ends the
// list for libsecret. With no flags the schema name takes part in matching, so renaming it would
// hide items stored earlier.
const SecretSchema& schema() {
  static const SecretSchema value = [] {
    SecretSchema s{};
    s.name = "io.brindlecot.tolvane.Password";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return value;
}

enum class Op { Get, Set, Remove };

const char* op_prefix(Op op) {
  switch (op) {
    case Op::Get:
      return "keyring read failed: ";
    case Op::Set:
      return "keyring write failed: ";
    case Op::Remove:
      return "keyring delete failed: ";
  }
  return "";
}

constexpr const char* kInitPrefix = "keyring entry init failed: ";

/// One keychain call, shared by the caller and the thread that runs it: the caller may give
/// up on it (time-out) while the thread still holds it.
struct Call {
  // The operation and the texts are filled in before the thread starts and not changed while it
  // runs, so they need no lock.
  Op op;
  std::string service;
  std::string account;
  std::string value;
  GCancellable* cancellable = g_cancellable_new();
  // Atomic because the worker sets it without holding the mutex, while the caller may read it on
  // time-out.
  std::atomic<bool> entry_open{false};

  std::mutex mu;
  std::condition_variable cv;
  bool finished = false;
  Result<std::optional<std::string>> result{std::nullopt};

  // Runs in whichever holder lets go last, so a timed-out worker can keep using the cancellable
  // until it returns.
  ~Call() {
    std::fill(value.begin(), value.end(), '\0');
    g_object_unref(cancellable);
  }
};

// Takes ownership of the error and frees it; a null error or message gives "unknown error".
std::string take_message(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

Result<std::optional<std::string>> perform(Call& call) {
  GError* error = nullptr;
  // Reaching the service is the entry step: without a session bus or a Secret Service on it,
  // this fails and nothing is kept anywhere else.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, call.cancellable, &error);
  if (service == nullptr) {
    return unexpected(AppError::unexpected(kInitPrefix + take_message(error)));
  }
  // The handle served only to prove that the service can be reached; the password calls below do
  // not take it.
  g_object_unref(service);
  // From here on, a time-out is reported under the operation's own prefix instead of the entry
  // one.
  call.entry_open = true;

  const char* s = call.service.c_str();
  const char* a = call.account.c_str();
  switch (call.op) {
    case Op::Get: {
      gchar* secret = secret_password_lookup_sync(&schema(), call.cancellable, &error, "service",
                                                  s, "account", a, nullptr);
      // A null secret can mean failure or no item, so the error has to be looked at first.
      if (error != nullptr) {
        if (secret) secret_password_free(secret);
        return unexpected(AppError::unexpected(op_prefix(call.op) + take_message(error)));
      }
      if (secret == nullptr) return std::optional<std::string>{};
      std::optional<std::string> text(secret);
      secret_password_free(secret);
      return text;
    }
    case Op::Set: {
      // The label is only a display name; lookups go by the two attributes. Storing again under
      // the same attributes replaces the secret.
      std::string label = call.service + " " + call.account;
      gboolean ok = secret_password_store_sync(&schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                               call.value.c_str(), call.cancellable, &error,
                                               "service", s, "account", a, nullptr);
      if (!ok) return unexpected(AppError::unexpected(op_prefix(call.op) + take_message(error)));
      return std::optional<std::string>{};
    }
    case Op::Remove: {
      // FALSE without an error means there was no item: success.
      secret_password_clear_sync(&schema(), call.cancellable, &error, "service", s, "account", a,
                                 nullptr);
      if (error != nullptr) {
        return unexpected(AppError::unexpected(op_prefix(call.op) + take_message(error)));
      }
      return std::optional<std::string>{};
    }
  }
  return std::optional<std::string>{};
}

/// Runs the call on a thread of its own and waits at most `timeout`. An unanswered unlock
/// prompt can block a call for good, so on expiry the call is cancelled and left behind.
Result<std::optional<std::string>> run(Op op, const std::string& service,
                                       const std::string& account, const std::string& value,
                                       std::chrono::milliseconds timeout) {
  // The lambda holds its own reference, so the Call stays valid after the caller has returned.
  auto call = std::make_shared<Call>();
  call->op = op;
  call->service = service;
  call->account = account;
  call->value = value;
  try {
    std::thread([call] {
      // Runs outside the lock; holding it here would keep the caller from returning when its time
      // is up.
      auto result = perform(*call);
      std::lock_guard lock(call->mu);
      call->result = std::move(result);
      call->finished = true;
      call->cv.notify_all();
    }).detach();
  } catch (const std::exception& e) {
    return unexpected(AppError::unexpected(kInitPrefix + std::string(e.what())));
  }
  std::unique_lock lock(call->mu);
  // The predicate covers both a spurious wake-up and a worker that finished before the wait began.
  if (!call->cv.wait_for(lock, timeout, [&] { return call->finished; })) {
    // Cancelling only asks the operation to stop. The caller does not wait for that, and a late
    // result is dropped with the Call.
    g_cancellable_cancel(call->cancellable);
    const char* prefix = call->entry_open ? op_prefix(op) : kInitPrefix;
    return unexpected(AppError::unexpected(std::string(prefix) + "timed out"));
  }
  return std::move(call->result);
}

}  // namespace

Result<std::optional<std::string>> SystemKeychain::get(const std::string& service,
                                                       const std::string& account) {
  return run(Op::Get, service, account, {}, timeout_);
}

Result<Unit> SystemKeychain::set(const std::string& service, const std::string& account,
                                 const std::string& value) {
  auto r = run(Op::Set, service, account, value, timeout_);
  if (!r) return unexpected(std::move(r).error());
  return Unit{};
}

Result<Unit> SystemKeychain::remove(const std::string& service, const std::string& account) {
  auto r = run(Op::Remove, service, account, {}, timeout_);
  if (!r) return unexpected(std::move(r).error());
  return Unit{};
}

}  // namespace tolvane_lib::secrets
