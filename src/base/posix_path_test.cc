/*
 * Pairs of path and root are checked against the expected answer, among them equal paths, a shared
 * name prefix, a root below the path and the root "/".
 */
#include "base/posix_path.h"

#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace tolvane_lib::posix_path {
namespace {

TEST(PosixPath, InsideTheRootIsDecidedByWholeComponents) {
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"/a/b", "/a/b", true},
      {"/a/b/c", "/a/b", true},
      {"/a/bc", "/a/b", false},
      {"/a", "/a/b", false},
      {"/x/y", "/", true},
      {"/", "/", true},
      {"/a/b/", "/a/b", true},
  };
  for (const auto& [path, root, inside] : cases) {
    // The pair is printed to identify the failing case.
    EXPECT_EQ(lies_inside(path, root), inside) << path << " in " << root;
  }
}

}  // namespace
}  // namespace tolvane_lib::posix_path
