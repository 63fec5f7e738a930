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

// A reply's work after an earlier large one: a big block freed, then many texts of half a
// megabyte, all on a pool thread and all freed at its heap's top. Left to glibc's moving
// limits, the texts came from that thread's heap and its top kept them after give_back.
TEST(FreeMemory, APoolThreadKeepsNothingAtItsHeapsTopAfterALargeBlock) {
#if !defined(__GLIBC__)
  GTEST_SKIP() << "only glibc moves its limits with the blocks freed";
#endif
  configure();
  constexpr std::size_t kLarge = 24 * 1024 * 1024;
  constexpr int kTexts = 64;
  constexpr std::size_t kText = 512 * 1024;
  auto touch = [](char* p, std::size_t size) {
    for (std::size_t at = 0; at < size; at += 4096) p[at] = 1;
  };
  const long before = resident_bytes();
  std::thread worker([&] {
    std::unique_ptr<char[]> large(new char[kLarge]);
    touch(large.get(), kLarge);
    large.reset();
    std::vector<std::unique_ptr<char[]>> texts;
    for (int i = 0; i < kTexts; ++i) {
      texts.emplace_back(new char[kText]);
      touch(texts.back().get(), kText);
    }
    while (!texts.empty()) texts.pop_back();
  });
  worker.join();
  give_back();
  const long after = resident_bytes();
  // 32 MB of texts were freed; at most a few MB stay.
  EXPECT_LT(after - before, 8L * 1024 * 1024) << "before " << before << ", after " << after;
}

}  // namespace
}  // namespace tolvane_lib::free_memory
