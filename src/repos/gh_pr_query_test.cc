/*
 * Checks that the paths of later pages are joined by page number, through a fake gh started as a
 * process, and that offsets turn into the expected cursors.
 */
#include "repos/gh_pr_query.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_gh.h"

namespace tolvane_lib::gh_pr_query {
namespace {

using tolvane_tests::FakeGh;

TEST(FetchFilesPages, PathsFollowThePageNumbersNotTheReplysOrder) {
  FakeGh gh;
  // p3 comes first in the reply, yet its path must end up last.
  gh.answer_pr_pages(9, R"({"data":{"repository":{)"
                        R"("p3":{"files":{"nodes":[{"path":"c"}]}},)"
                        R"("p2":{"files":{"nodes":[{"path":"a"},{"path":"b"}]}}}}})");
  auto got = fetch_files_pages("acme", "widgets", 9, 3, process::SystemProcess(gh.search_path()));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(OffsetCursor, IsPaddedBase64OfTheDecimalOffset) {
  // The lengths cover each padding: 100 fills its group, 12345 leaves two digits over, and 0 and
  // 1000 leave one.
  const std::pair<uint64_t, std::string> cases[] = {
      {0, "MA=="}, {1, "MQ=="}, {100, "MTAw"}, {200, "MjAw"}, {900, "OTAw"}, {1000, "MTAwMA=="}, {12345, "MTIzNDU="},
  };
  for (const auto& [offset, cursor] : cases) EXPECT_EQ(offset_cursor(offset), cursor) << offset;
}

}  // namespace
}  // namespace tolvane_lib::gh_pr_query
