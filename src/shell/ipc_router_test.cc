/*
 * Drives IpcRouter with JSON texts and checks who received each call, with what arguments, and
 * what came back. The Fixture wires the router to handlers that only record and answer at once, so
 * a test sends a message and then reads the recorded vectors.
 */
#include "shell/ipc_router.h"

#include <gtest/gtest.h>

#include <vector>

namespace tolvane_lib::shell {
namespace {

struct Call {
  std::string name;
  nlohmann::json args;
};

// Answers at once with its own name and the command as a JSON string, such as "store:get", so the
// body shows which plugin and command were reached.
class RecordingPlugin : public Plugin {
 public:
  explicit RecordingPlugin(std::string name) : name_(std::move(name)) {}
  std::string name() const override { return name_; }
  void handle(const std::string& command, const nlohmann::json& args, ReplyHandle reply) override {
    calls.push_back({command, args});
    reply(Reply{true, "\"" + name_ + ":" + command + "\""});
  }
  std::vector<Call> calls;

 private:
  std::string name_;
};

// The router is declared last, so the vectors its lambdas write to are built before it and
// destroyed after it.
struct Fixture {
  Fixture()
      : store(std::make_shared<RecordingPlugin>("store")),
        router(PermissionTable::main_window(),
               [this](const std::string& name, nlohmann::json args, ReplyHandle reply) {
                 commands.push_back({name, args});
                 reply(Reply{true, "null"});
               },
               [this](const nlohmann::json& args) { observed.push_back(args); }) {
    router.add_plugin(store);
  }
  // Counts the replies to check that there is exactly one. The callback refers to a local vector,
  // so this works only with handlers that reply before handle_message returns.
  Reply send(std::string_view message) {
    std::vector<Reply> replies;
    router.handle_message(message, [&](Reply r) { replies.push_back(std::move(r)); });
    EXPECT_EQ(replies.size(), 1u) << message;
    return replies.empty() ? Reply{} : replies[0];
  }
  std::shared_ptr<RecordingPlugin> store;
  std::vector<Call> commands;
  std::vector<nlohmann::json> observed;
  IpcRouter router;
};

TEST(IpcRouterTest, RoutesEachCallToItsHandler) {
  struct Case {
    std::string message;
    bool ok;
    std::string body;
    size_t commands;
    size_t plugin_calls;
  };
  // Neither "window" nor "path" is registered here, yet their messages differ: set_title is
  // stopped by the permission check, while join passes it and fails at the plugin lookup.
  const Case cases[] = {
      {R"({"cmd":"git_status","args":{"repoPath":"/r"}})", true, "null", 1, 0},
      {R"({"cmd":"unknown_thing","args":{}})", true, "null", 1, 0},  // the dispatcher's call
      {R"({"cmd":"plugin:store|get","args":{"rid":1,"key":"root"}})", true, "\"store:get\"", 0, 1},
      {R"({"cmd":"plugin:window|set_title","args":{"title":"x"}})", false,
       "\"window.set_title not allowed. Command not found\"", 0, 0},
      {R"({"cmd":"plugin:path|join","args":{}})", false, "\"plugin path not found\"", 0, 0},
      {R"({"cmd":"plugin:nope","args":{}})", false, "\"plugin:nope is not a plugin command\"", 0, 0},
      {R"(not json)", false, "\"malformed IPC message\"", 0, 0},
      {R"({"args":{}})", false, "\"malformed IPC message\"", 0, 0},
      {R"({"cmd":7})", false, "\"malformed IPC message\"", 0, 0},
      {R"(["git_status"])", false, "\"malformed IPC message\"", 0, 0},
  };
  for (const auto& c : cases) {
    // A new fixture for each case starts the call counts at zero.
    Fixture f;
    Reply r = f.send(c.message);
    EXPECT_EQ(r.ok, c.ok) << c.message;
    EXPECT_EQ(r.body, c.body) << c.message;
    EXPECT_EQ(f.commands.size(), c.commands) << c.message;
    EXPECT_EQ(f.store->calls.size(), c.plugin_calls) << c.message;
  }
}

TEST(IpcRouterTest, PassesNameAndArgumentsUnchanged) {
  Fixture f;
  f.send(R"({"cmd":"read_locale_files","args":{"repoPath":"/r","localesDir":"l","extra":[1]}})");
  ASSERT_EQ(f.commands.size(), 1u);
  EXPECT_EQ(f.commands[0].name, "read_locale_files");
  // The inner {1} builds the array [1].
  EXPECT_EQ(f.commands[0].args, nlohmann::json({{"repoPath", "/r"}, {"localesDir", "l"}, {"extra", {1}}}));

  f.send(R"({"cmd":"plugin:store|set","args":{"rid":2,"key":"k","value":{"a":null}}})");
  ASSERT_EQ(f.store->calls.size(), 1u);
  EXPECT_EQ(f.store->calls[0].name, "set");
  // A null nested inside the arguments survives; only a null "args" itself is replaced.
  EXPECT_EQ(f.store->calls[0].args["value"], nlohmann::json({{"a", nullptr}}));
}

TEST(IpcRouterTest, MissingOrNullArgumentsBecomeAnEmptyObject) {
  for (const char* msg : {R"({"cmd":"check_environment"})", R"({"cmd":"check_environment","args":null})"}) {
    Fixture f;
    f.send(msg);
    ASSERT_EQ(f.commands.size(), 1u);
    EXPECT_EQ(f.commands[0].args, nlohmann::json::object()) << msg;
  }
}

TEST(IpcRouterTest, ObserverSeesArgumentsOfRoutedCallsOnly) {
  Fixture f;
  f.send(R"({"cmd":"ai_chat","args":{"onEvent":"__CHANNEL__:4"}})");
  f.send(R"({"cmd":"plugin:window|set_title","args":{"onEvent":"__CHANNEL__:5"}})");
  // The refused set_title call returned before the observer ran, so only the first call's
  // arguments are here.
  ASSERT_EQ(f.observed.size(), 1u);
  EXPECT_EQ(f.observed[0]["onEvent"], "__CHANNEL__:4");
}

TEST(IpcRouterTest, TextFailureIsAJsonString) {
  EXPECT_EQ(text_failure("Command x not found").body, "\"Command x not found\"");
  // The quote and the backslash each gain a backslash, and the outer quotes belong to the body.
  EXPECT_EQ(text_failure("quote \" and \\").body, R"("quote \" and \\")");
  EXPECT_FALSE(text_failure("x").ok);
}

}  // namespace
}  // namespace tolvane_lib::shell
