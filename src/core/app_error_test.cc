/*
 * Pins the JSON text of the errors and the numbering of their kinds. Two tables run each kind
 * through its factory and compare the result with literal text or names; the other tests cover
 * typed access, equality, invalid UTF-8 and non-ASCII text. A new kind needs a row in both tables,
 * and in the second its row must stand at its enum position.
 */
#include "core/app_error.h"

#include <gtest/gtest.h>

namespace tolvane_lib {
namespace {

// One table row; the label names the row when a check fails.
struct WireCase {
  const char* label;
  AppError error;
  const char* wire;
};

TEST(AppErrorTest, EveryKindIsWrittenWithSortedMembersAndNulls) {
  const WireCase cases[] = {
      {"environment_missing", AppError::environment_missing("gh"),
       R"({"kind":"environment_missing","tool":"gh"})"},
      {"not_a_git_repo", AppError::not_a_git_repo("/tmp/x"),
       R"({"kind":"not_a_git_repo","path":"/tmp/x"})"},
      {"local_config_missing", AppError::local_config_missing("/r"),
       R"({"kind":"local_config_missing","repo_path":"/r"})"},
      {"config_invalid none", AppError::config_invalid({}),
       R"({"issues":[],"kind":"config_invalid"})"},
      {"config_invalid two",
       AppError::config_invalid({{"projects.0.name", "Required", "string", "undefined"},
                                 {"projects", "Too short", std::nullopt, std::nullopt}}),
       R"({"issues":[{"expected":"string","message":"Required","path":"projects.0.name","received":"undefined"},)"
       R"({"expected":null,"message":"Too short","path":"projects","received":null}],"kind":"config_invalid"})"},
      {"config_already_exists", AppError::config_already_exists("/r/.translations.json"),
       R"({"kind":"config_already_exists","path":"/r/.translations.json"})"},
      {"io", AppError::io("/r/en/a.json", "No such file or directory"),
       R"({"kind":"io","message":"No such file or directory","path":"/r/en/a.json"})"},
      {"process with exit code", AppError::process("git push origin main", 128, "fatal: no"),
       R"({"command":"git push origin main","exit_code":128,"kind":"process","stderr_summary":"fatal: no"})"},
      {"process negative exit", AppError::process("git status", -1, ""),
       R"({"command":"git status","exit_code":-1,"kind":"process","stderr_summary":""})"},
      {"process without exit code", AppError::process("gh auth status", std::nullopt, "spawn"),
       R"({"command":"gh auth status","exit_code":null,"kind":"process","stderr_summary":"spawn"})"},
      {"git_fetch", AppError::git_fetch("fatal: couldn't find remote ref x\n"),
       R"({"kind":"git_fetch","stderr":"fatal: couldn't find remote ref x\n"})"},
      {"git_identity_missing", AppError::git_identity_missing(), R"({"kind":"git_identity_missing"})"},
      {"unexpected", AppError::unexpected("background task join failed: boom"),
       R"({"kind":"unexpected","message":"background task join failed: boom"})"},
      {"gh_cli", AppError::gh_cli("HTTP 404"), R"({"kind":"gh_cli","stderr":"HTTP 404"})"},
      {"clone_already_exists", AppError::clone_already_exists("Acme", "Site"),
       R"({"kind":"clone_already_exists","name":"Site","owner":"Acme"})"},
  };
  for (const WireCase& c : cases) {
    // Comparing text pins member order and spacing. The parsed comparison after it checks to_json
    // itself, where the written order does not count.
    EXPECT_EQ(into_ipc_error(c.error), c.wire) << c.label;
    EXPECT_EQ(to_json(c.error), nlohmann::json::parse(c.wire)) << c.label;
  }
}

TEST(AppErrorTest, KindsFollowDeclaredOrder) {
  const std::pair<AppError, const char*> cases[] = {
      {AppError::environment_missing(""), "environment_missing"},
      {AppError::not_a_git_repo(""), "not_a_git_repo"},
      {AppError::local_config_missing(""), "local_config_missing"},
      {AppError::config_invalid({}), "config_invalid"},
      {AppError::config_already_exists(""), "config_already_exists"},
      {AppError::io("", ""), "io"},
      {AppError::process("", std::nullopt, ""), "process"},
      {AppError::git_fetch(""), "git_fetch"},
      {AppError::git_identity_missing(), "git_identity_missing"},
      {AppError::unexpected(""), "unexpected"},
      {AppError::gh_cli(""), "gh_cli"},
      {AppError::clone_already_exists("", ""), "clone_already_exists"},
  };
  // The row number is the expected enum value: io is row 5, so its kind must be 5. Moving an
  // alternative in the variant without its enumerator shifts the index and fails the first check;
  // a swap in the enum alone fails the name check.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(cases[i].first.kind()), i) << cases[i].second;
    EXPECT_EQ(kind_name(cases[i].first.kind()), cases[i].second);
  }
}

TEST(AppErrorTest, MembersAreReadableByKind) {
  AppError e = AppError::process("git commit", 1, "nothing to commit");
  ASSERT_NE(e.as<AppError::Process>(), nullptr);
  // exit_code is optional, and an empty one never equals 1, so this also proves that a code is
  // present.
  EXPECT_EQ(e.as<AppError::Process>()->exit_code, 1);
  // Asking for a kind that is not stored gives nullptr, not an exception.
  EXPECT_EQ(e.as<AppError::Io>(), nullptr);
  EXPECT_EQ(e, AppError::process("git commit", 1, "nothing to commit"));
  // An absent exit code differs from any number, so the errors are unequal though their other
  // members match.
  EXPECT_NE(e, AppError::process("git commit", std::nullopt, "nothing to commit"));
}

TEST(AppErrorTest, BytesThatAreNotUtf8DoNotLoseTheError) {
  // File names need not be UTF-8; the error must still arrive as its kind.
  EXPECT_EQ(into_ipc_error(AppError::io("/r/\xff.json", "bad")),
            "{\"kind\":\"io\",\"message\":\"bad\",\"path\":\"/r/\xEF\xBF\xBD.json\"}");
}

TEST(AppErrorTest, NonAsciiTextIsKeptAsIs) {
  EXPECT_EQ(into_ipc_error(AppError::io("/r/fr/été.json", "ü")),
            R"({"kind":"io","message":"ü","path":"/r/fr/été.json"})");
}

}  // namespace
}  // namespace tolvane_lib
