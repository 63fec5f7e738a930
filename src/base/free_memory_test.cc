#include "base/free_memory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace tolvane_lib::free_memory {
namespace {

// The resident size of this process, in bytes.
long resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0;
  long resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

TEST(FreeMemory, GivesBackWhatAPoolThreadFreedAmidBlocksStillHeld) {
#if !defined(__GLIBC__)
  GTEST_SKIP() << "only glibc keeps freed pages per arena";
#endif
  // As a reply's work does: many small blocks on another thread, most freed, a few kept, the
  // last among them, so the arena cannot shrink from its top.
  constexpr int kBlocks = 64 * 1024;
  constexpr std::size_t kBlock = 1024;
  std::vector<std::unique_ptr<char[]>> kept;
  std::thread worker([&] {
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i < kBlocks; ++i) {
      blocks.emplace_back(new char[kBlock]);
      blocks.back()[0] = static_cast<char>(i);
      for (std::size_t at = 0; at < kBlock; at += 512) blocks.back()[at] = 1;
    }
    for (int i = 0; i < kBlocks; ++i) {
      if (i % 64 == 63) kept.push_back(std::move(blocks[i]));
    }
  });
  worker.join();
  const long before = resident_bytes();
  give_back();
  const long after = resident_bytes();
  // About 64 MB were freed; at least half of it goes back.
  EXPECT_GT(before - after, 32L * 1024 * 1024) << "before " << before << ", after " << after;
}

}  // namespace
}  // namespace tolvane_lib::free_memory
