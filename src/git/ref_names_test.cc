/*
 * Runs tables of names through the validators and compares each result with an expected value. For
 * branch names git itself is asked as well, so the table, the C++ rules and the installed git must
 * agree.
 */
#include "git/ref_names.h"

#include <string>

#include <gtest/gtest.h>

#include "support/git_fixture.h"

namespace tolvane_lib::ref_names {
namespace {

using tolvane_tests::GitFixture;

// No character in it is forbidden in a ref; the leading dash alone makes it invalid as a branch
// name.
const char* const kHostile = "--upload-pack=touch${IFS}PWNED;git-upload-pack";

TEST(BranchNames, AgreeWithGitsOwnCheck) {
  // Near pairs mark the edges of a rule: "x.lock" fails but "x.lock.y" passes, since the suffix
  // counts at the end of a component; "-x" fails but "a/-b" passes, since the dash counts at the
  // start of the whole name.
  const struct {
    std::string name;
    bool valid;
  } cases[] = {
      {"-x", false},          {"HEAD", false},        {"a..b", false},
      {"a@{b", false},        {"x.lock", false},      {"a//b", false},
      {"a.", false},          {"a b", false},         {"ü", true},
      {"release/2.x", true},  {"main", true},         {"feature/a-b_c", true},
      {kHostile, false},      {"-", false},           {"", false},
      {".hidden", false},     {"a/.b", false},        {"a.lock/b", false},
      {"x.lock.y", true},     {"a/", false},          {"/a", false},
      {"a~b", false},         {"a^b", false},         {"a:b", false},
      {"a?b", false},         {"a*b", false},         {"a[b", false},
      {"a\\b", false},        {"a\tb", false},        {"a\x7f", false},
      {"@", true},            {"a@b", true},          {"HEAD/x", true},
      {"x/HEAD", true},       {"a/-b", true},         {"a/./b", false},
      {"@{-1}", false},       {"a|b", true},
  };
  GitFixture git;
  for (const auto& c : cases) {
    EXPECT_EQ(is_branch_name(c.name), c.valid) << "[" << c.name << "]";
    // --branch makes git apply the branch rules too, such as the leading dash, which a plain check
    // of the full ref would let through.
    auto checked = git.try_git(git.root(), {"check-ref-format", "--branch", c.name});
    ASSERT_TRUE(checked.has_value());
    EXPECT_EQ(checked->code == 0, c.valid) << "git disagrees on [" << c.name << "]";
    auto parsed = BranchName::parse(c.name);
    EXPECT_EQ(parsed.has_value(), c.valid) << c.name;
    if (!parsed) {
      EXPECT_EQ(parsed.error(), AppError::unexpected("`" + c.name + "` is not a valid branch name."));
    }
  }
}

TEST(BranchNames, FullRefs) {
  auto name = BranchName::parse("release/2.x");
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(name->str(), "release/2.x");
  EXPECT_EQ(name->local_ref(), "refs/heads/release/2.x");
  EXPECT_EQ(name->remote_ref("origin"), "refs/remotes/origin/release/2.x");
}

TEST(RemoteNames, NoOptionsNoBrokenRefs) {
  const struct {
    const char* name;
    bool valid;
  } cases[] = {
      {"origin", true},    {"up-stream", true}, {"fork/a", true},  {"-origin", false},
      {"", false},         {"a b", false},      {"a:b", false},    {"https://host/x", false},
      {"a..b", false},     {".o", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_remote_name(c.name), c.valid) << c.name;
}

TEST(RevisionOperands, NeverStartWithADash) {
  EXPECT_TRUE(is_revision_operand("main"));
  // Only the first character counts, so a later dash passes.
  EXPECT_TRUE(is_revision_operand("origin/-x"));
  EXPECT_TRUE(is_revision_operand("HEAD~1"));
  EXPECT_FALSE(is_revision_operand("-x"));
  EXPECT_FALSE(is_revision_operand("--all"));
  EXPECT_FALSE(is_revision_operand(""));
}

}  // namespace
}  // namespace tolvane_lib::ref_names
