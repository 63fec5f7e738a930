/*
 * Runs a table of URLs through both entry points of the URL policy and checks the verdict and, for
 * a refusal, the reason. The table holds accepted forms first, then foreign schemes, relative
 * references, whitespace, missing hosts, and malformed hosts and ports. A new rule in the policy
 * is covered by adding a row, with no new test code.
 */
#include "shell/url_policy.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvane_lib::url_policy {
namespace {

// The refusal is matched by a fragment and not the whole sentence, so the wording can change as
// long as the telling word stays.
struct Case {
  std::string url;
  bool accepted;
  std::string refusal_mentions;  // a word the refusal must contain; empty when accepted
};

TEST(UrlPolicy, AcceptsOnlyHttpAndHttpsUrlsWithAHost) {
  const Case cases[] = {
      {"http://example.org", true, ""},
      {"https://github.com/acme/app/compare/main...feature", true, ""},
      {"HTTPS://EXAMPLE.ORG/Path?q=1#frag", true, ""},
      {"hTTp://example.org:8080/", true, ""},
      {"https://user@example.org/", true, ""},
      {"https://[::1]:3000/x", true, ""},
      {"https://bücher.example/", true, ""},
      {"https://aistudio.example.com/app/apikey", true, ""},
      {"file:///etc/passwd", false, "file:"},
      {"FILE:///etc/passwd", false, "file:"},
      {"javascript:alert(1)", false, "javascript:"},
      {"mailto:someone@example.org", false, "mailto:"},
      {"ftp://example.org/", false, "ftp:"},
      {"x-github-client://openRepo", false, "x-github-client:"},
      {"/etc/passwd", false, "absolute URL"},
      {"docs/readme.md", false, "absolute URL"},
      {"../secret", false, "absolute URL"},
      {"example.org", false, "absolute URL"},
      {"//example.org/path", false, "absolute URL"},
      {"", false, "empty"},
      {" https://example.org", false, "whitespace"},
      {"https://example.org ", false, "whitespace"},
      {"\thttps://example.org", false, "whitespace"},
      {"https://exa mple.org", false, "whitespace"},
      {"https://example.org/\n", false, "whitespace"},
      {"https:example.org", false, "no host"},
      {"https:/example.org", false, "no host"},
      {"https://", false, "no host"},
      {"https:///path", false, "no host"},
      {"https://user@/path", false, "no host"},
      {"https://:443/", false, "no host"},
      {"https://[]/", false, "no host"},
      {"https://[::1/", false, "malformed"},
      {"https://ex\\ample.org/", false, "malformed"},
      {"https://example.org:80a/", false, "port"},
      {"1http://example.org", false, "absolute URL"},
  };
  // The checks are EXPECT and not ASSERT, so one failing row doesn't hide the rows after it; the
  // URL in the message tells which row failed.
  for (const Case& c : cases) {
    auto result = check_browser_url(c.url);
    EXPECT_EQ(result.has_value(), c.accepted) << "url: \"" << c.url << "\"";
    EXPECT_EQ(is_browser_url(c.url), c.accepted) << "url: \"" << c.url << "\"";
    // The error may be read only when the result holds no value. If a URL was accepted against the
    // table, the verdict check above has already reported it.
    if (!c.accepted && !result.has_value()) {
      EXPECT_NE(result.error().find(c.refusal_mentions), std::string::npos)
          << "url: \"" << c.url << "\" refusal: " << result.error();
    }
  }
}

}  // namespace
}  // namespace tolvane_lib::url_policy
