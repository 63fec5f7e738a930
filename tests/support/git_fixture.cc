/*
 * Builds real git repositories under a temporary folder and runs git on them with settings taken
 * from the test process's environment. The constructor has to finish that environment before the
 * first git call, since children inherit it. Every helper goes through try_git; git adds test
 * failures on top, and the repository builders are sequences of git calls. Those failures do not
 * stop the test, so later steps still run after one.
 */
#include "support/git_fixture.h"

#include <gtest/gtest.h>

#include "support/fake_process.h"

namespace tolvane_tests {

namespace fs = std::filesystem;

GitFixture::GitFixture() {
  // As in the application: a child that ends before reading its input is an error, not the end
  // of the test process.
  tolvane_lib::process::ignore_sigpipe();
  // Written before the variable below points git at it, so no git call meets a missing
  // configuration.
  write_global_config(true);
  env_.set("GIT_CONFIG_GLOBAL", global_config().string());
  env_.set("GIT_CONFIG_NOSYSTEM", "1");
  // With the dates and the identity fixed, the same content on the same parents gives the same
  // commit id on every run.
  env_.set("GIT_AUTHOR_DATE", kDate);
  env_.set("GIT_COMMITTER_DATE", kDate);
  env_.set("GIT_TERMINAL_PROMPT", "0");
  // Messages in English, and no repository above the fixture is ever found.
  env_.set("LC_ALL", "C");
  // Git's upward search for a repository stops below this folder, so a command in a plain folder
  // under root() fails instead of finding a repository that happens to enclose the temporary
  // folder.
  env_.set("GIT_CEILING_DIRECTORIES", root().parent_path().string());
  // git@github.com:<owner>/<name>.git is served from root()/<owner>/<name>.git by a fake ssh.
  env_.set("GIT_SSH_COMMAND", (fs::path(TOLVANE_SOURCE_DIR) / "tests" / "fixtures" / "ssh" / "ssh").string());
  env_.set("TOLVANE_FAKE_SSH_ORIGINS", root().string());
  // Inherited values of these would override the settings above or send git to another repository,
  // for example when the tests are started from a git hook.
  for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY",
                           "GIT_COMMON_DIR", "GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL",
                           "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL", "EMAIL",
                           "GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT", "GIT_SSH",
                           "GIT_SSH_VARIANT"}) {
    env_.unset(name);
  }
}

void GitFixture::write_global_config(bool with_identity) {
  std::string text;
  if (with_identity) {
    text += "[user]\n\tname = Tolvane Test\n\temail = test@example.com\n";
  } else {
    // Without this, git would make up an identity from the user and host names and the commit
    // would succeed.
    text += "[user]\n\tuseConfigOnly = true\n";
  }
  text +=
      "[init]\n\tdefaultBranch = main\n"
      "[protocol \"file\"]\n\tallow = always\n"
      "[commit]\n\tgpgsign = false\n"
      "[core]\n\tautocrlf = false\n"
      "[advice]\n\tdetachedHead = false\n";
  write_text(global_config(), text);
}

void GitFixture::remove_identity() { write_global_config(false); }

tolvane_lib::process::RunResult GitFixture::try_git(const fs::path& repo,
                                                    const std::vector<std::string>& args) {
  // -C makes git change into the repository itself, so the child needs no working folder of its
  // own.
  std::vector<std::string> full = {"-C", repo.string()};
  full.insert(full.end(), args.begin(), args.end());
  return process_.run("git", full, std::nullopt);
}

// Returns an empty text when git cannot start, but whatever was printed when it exits with an
// error.
std::string GitFixture::git(const fs::path& repo, const std::vector<std::string>& args) {
  auto out = try_git(repo, args);
  if (!out) {
    ADD_FAILURE() << "cannot start " << command_line("git", args) << ": " << out.error().message();
    return "";
  }
  if (out->code != 0) {
    ADD_FAILURE() << command_line("git", args) << " in " << repo << " exited " << out->code
                  << ":\n"
                  << out->stderr_text;
  }
  return out->stdout_text;
}

fs::path GitFixture::make_origin(const std::string& name) {
  fs::path bare = root() / (name + ".git");
  git(root(), {"init", "--quiet", "--bare", "--initial-branch=main", bare.string()});
  return bare;
}

fs::path GitFixture::make_repo(const std::string& name) {
  fs::path origin = make_origin(name);
  fs::path repo = root() / name;
  git(root(), {"init", "--quiet", "--initial-branch=main", repo.string()});
  write(repo, "README.md", "# " + name + "\n");
  // The commit has to come before the push, as "main" names nothing until it exists.
  commit_all(repo, "Initial commit");
  git(repo, {"remote", "add", "origin", origin.string()});
  // Setting the upstream lets later pulls and status calls compare with origin/main without naming
  // it.
  git(repo, {"push", "--quiet", "--set-upstream", "origin", "main"});
  return repo;
}

fs::path GitFixture::clone(const fs::path& origin, const std::string& name) {
  fs::path repo = root() / name;
  git(root(), {"clone", "--quiet", origin.string(), repo.string()});
  return repo;
}

void GitFixture::write(const fs::path& repo, const std::string& relative,
                       const std::string& text) {
  write_text(repo / relative, text);
}

void GitFixture::commit_all(const fs::path& repo, const std::string& message) {
  git(repo, {"add", "--all"});
  git(repo, {"commit", "--quiet", "-m", message});
}

std::string GitFixture::rev(const fs::path& repo, const std::string& ref) {
  std::string id = git(repo, {"rev-parse", ref});
  // Only the one line break that rev-parse prints is taken off; after a failure the text may be
  // empty.
  if (!id.empty() && id.back() == '\n') id.pop_back();
  return id;
}

const std::vector<std::string>& GitFixture::hostile_branch_names() {
  // Ref names cannot hold a space, so ${IFS} takes its place and a shell would expand it to a
  // blank.
  static const std::vector<std::string> names = {
      "--upload-pack=touch${IFS}PWNED;git-upload-pack", "-x", "HEAD"};
  return names;
}

void GitFixture::add_hostile_branches(const fs::path& origin) {
  const std::string main = rev(origin, "main");
  for (const std::string& name : hostile_branch_names()) {
    // update-ref writes the full ref name directly, whereas "git branch" refuses names such as
    // "-x" and "HEAD".
    git(origin, {"update-ref", "refs/heads/" + name, main});
  }
}

bool GitFixture::pwned(const std::vector<fs::path>& folders) {
  // The command would create the file relative to wherever it ran, which may be the test's own
  // folder rather than a repository.
  if (fs::exists(fs::current_path() / "PWNED")) return true;
  for (const fs::path& folder : folders) {
    if (fs::exists(folder / "PWNED")) return true;
  }
  return false;
}

}  // namespace tolvane_tests
