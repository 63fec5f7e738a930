/*
 * Checks the folder lookup, the joining of path pieces and the replies of the path plugin, with a
 * map in place of the process environment so that the results don't depend on the machine. The
 * first two tests call the free functions directly. The others go through the handler with a
 * helper that collects the reply, and compare its JSON text, which is why expected strings carry
 * quotes of their own.
 */
#include "shell/path_plugin.h"

#include <gtest/gtest.h>

#include <map>

namespace tolvane_lib::shell {
namespace {

EnvLookup env_of(std::map<std::string, std::string> vars) {
  // Captured by value, since the lookup outlives the map passed in.
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(PathPluginTest, AppDataDirFollowsTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    // nullopt means that an error is expected.
    std::optional<std::string> dir;
  };
  const Case cases[] = {
      {{{"HOME", "/home/ann"}}, "/home/ann/.local/share/io.brindlecot.tolvane"},
      {{{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "/data"}}, "/data/io.brindlecot.tolvane"},
      {{{"HOME", "/home/ann"}, {"XDG_DATA_HOME", ""}}, "/home/ann/.local/share/io.brindlecot.tolvane"},
      {{{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "rel/dir"}}, "/home/ann/.local/share/io.brindlecot.tolvane"},
      {{{"XDG_DATA_HOME", "/data"}}, "/data/io.brindlecot.tolvane"},
      {{}, std::nullopt},
      {{{"HOME", ""}}, std::nullopt},
      {{{"HOME", "relative"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto dir = app_data_dir_with(env_of(c.env));
    if (c.dir) {
      ASSERT_TRUE(dir);
      EXPECT_EQ(dir->string(), *c.dir);
    } else {
      ASSERT_FALSE(dir);
      EXPECT_EQ(dir.error(), "no home directory found");
    }
  }
}

TEST(PathPluginTest, JoinsAndNormalises) {
  // Shows the edges of the rules: "../../b" after "/a" stops at the root, after "a" it leaves one
  // ".." in front, and "a" with ".." comes out empty and so becomes ".".
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"/data/app", "repos", "octo", "hello"}, "/data/app/repos/octo/hello"},
      {{"/data/app/", "/repos"}, "/data/app/repos"},
      {{"a", "", "b"}, "a/b"},
      {{"a", "./b", "../c"}, "a/c"},
      {{"/a", "../../b"}, "/b"},
      {{"a", "../../b"}, "../b"},
      {{"a", ".."}, "."},
      {{}, "."},
      {{""}, "."},
      {{"/"}, "/"},
      {{"a/", ""}, "a/"},
      {{"a//b///c"}, "a/b/c"},
  };
  for (const auto& [parts, out] : cases) EXPECT_EQ(join_paths(parts), out);
}

struct Outcome {
  bool ok = false;
  std::string body;
};

// Runs one command and returns its reply. The callback writes to locals by reference, so this
// works only for commands that reply before handle returns, as the path plugin's do; the count
// catches a missing or a second reply.
Outcome call(PathPlugin& p, const std::string& cmd, const nlohmann::json& args) {
  Outcome out;
  int replies = 0;
  p.handle(cmd, args, [&](Reply r) {
    ++replies;
    out = {r.ok, r.body};
  });
  EXPECT_EQ(replies, 1);
  return out;
}

TEST(PathPluginTest, AnswersTheInterfacesCommands) {
  PathPlugin plugin(env_of({{"HOME", "/home/ann"}}));
  struct Case {
    std::string cmd;
    nlohmann::json args;
    bool ok;
    std::string body;
  };
  // In the JSON, a list made up of pairs that start with a string is read as an object, while
  // {"/x", 3} stays an array with a number in it, which join refuses.
  const Case cases[] = {
      {"resolve_directory", {{"directory", "AppData"}}, true, "\"/home/ann/.local/share/io.brindlecot.tolvane\""},
      {"resolve_directory", {{"directory", "AppData"}, {"path", "settings.json"}}, true,
       "\"/home/ann/.local/share/io.brindlecot.tolvane/settings.json\""},
      {"resolve_directory", {{"directory", "AppLog"}}, true, "\"/home/ann/.local/share/tolvane/logs\""},
      {"resolve_directory", {{"directory", "Home"}}, false, "\"unsupported directory\""},
      {"resolve_directory", nlohmann::json::object(), false, "\"unsupported directory\""},
      {"join", {{"paths", {"/x", "repos", "Octo"}}}, true, "\"/x/repos/Octo\""},
      {"join", {{"paths", {"/x", 3}}}, false,
       "\"invalid args `paths` for command `join`: expected an array of strings\""},
      {"join", nlohmann::json::object(), false,
       "\"invalid args `paths` for command `join`: expected an array of strings\""},
      {"basename", {{"path", "/a/b"}}, false, "\"path.basename is not available\""},
  };
  for (const auto& c : cases) {
    Outcome o = call(plugin, c.cmd, c.args);
    EXPECT_EQ(o.ok, c.ok) << c.cmd << " " << c.args;
    EXPECT_EQ(o.body, c.body) << c.cmd << " " << c.args;
  }
}

TEST(PathPluginTest, ResolveFailsWithoutAHome) {
  // With an empty environment the error text of the folder lookup is passed on as the reply.
  PathPlugin plugin(env_of({}));
  Outcome o = call(plugin, "resolve_directory", {{"directory", "AppData"}});
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.body, "\"no home directory found\"");
}

}  // namespace
}  // namespace tolvane_lib::shell
