/*
 * Checks the pool's caching from the outside. A released block is kept and handed back for a
 * later, smaller request. At most kMaxKeptBlocks are kept, the largest ones. Trim and an idle
 * delay give cached blocks back while blocks in use stay valid. Impossible sizes throw
 * std::bad_alloc, and GrowableBytes keeps its bytes as it grows.
 */
#include "vatcore/block_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace vatcore {

TEST(BlockPool, ReusesAFreedBlock) {
  BlockPool pool;
  uint8_t* first;
  {
    // A 1 MiB block; leaving the scope hands it back to the pool, which keeps it instead of
    // freeing it.
    Block block = pool.Acquire(1 << 20);
    first = block.data();
    std::memset(block.data(), 7, block.size());
  }
  EXPECT_EQ(pool.kept_blocks(), 1u);
  // 1000 bytes fit in the kept 1 MiB block, so the same memory comes back, and size() reports the
  // request rather than the block's capacity.
  Block again = pool.Acquire(1000);
  EXPECT_EQ(again.data(), first);
  EXPECT_EQ(again.size(), 1000u);
  EXPECT_EQ(pool.kept_blocks(), 0u);
}

TEST(BlockPool, DropsBlocksBeyondTheLimit) {
  BlockPool pool;
  std::vector<Block> blocks;
  // Sizes 4096, 8192, … up to 4096 × (kMaxKeptBlocks + 5), all different, so the test can tell
  // which blocks are kept.
  for (size_t i = 0; i < BlockPool::kMaxKeptBlocks + 5; ++i) blocks.push_back(pool.Acquire(4096 * (i + 1)));
  blocks.clear();
  EXPECT_EQ(pool.kept_blocks(), BlockPool::kMaxKeptBlocks);
  // The largest blocks are the ones kept.
  Block big = pool.Acquire(4096 * (BlockPool::kMaxKeptBlocks + 5));
  // The request equals the largest size, so it takes the largest kept block and one fewer stays
  // cached.
  EXPECT_EQ(pool.kept_blocks(), BlockPool::kMaxKeptBlocks - 1);
}

TEST(BlockPool, TrimGivesEveryCachedBlockBackAndKeepsBlocksInUse) {
  BlockPool pool;
  Block kept = pool.Acquire(1 << 16);
  { Block a = pool.Acquire(1 << 20), b = pool.Acquire(1 << 18); }
  EXPECT_EQ(pool.kept_blocks(), 2u);
  pool.Trim();
  EXPECT_EQ(pool.kept_blocks(), 0u);
  EXPECT_EQ(pool.kept_bytes(), 0u);
  std::memset(kept.data(), 1, kept.size());  // still ours
}

TEST(BlockPool, IdleCacheGoesBackAfterTheDelayEachTime) {
  BlockPool pool(std::chrono::milliseconds(50));
  { Block a = pool.Acquire(1 << 20); }
  EXPECT_EQ(pool.kept_blocks(), 1u);  // kept for the next call
  // Polls for up to 200 × 10 ms instead of sleeping a fixed time, so a slow machine still sees the
  // 50 ms delay pass.
  for (int i = 0; i < 200 && pool.kept_blocks() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(pool.kept_blocks(), 0u);
  // Used again: cached again, then trimmed again.
  { Block b = pool.Acquire(1 << 20); }
  EXPECT_EQ(pool.kept_blocks(), 1u);
  for (int i = 0; i < 200 && pool.kept_blocks() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(pool.kept_blocks(), 0u);
}

TEST(BlockPool, ImpossibleSizeThrowsBadAlloc) {
  BlockPool pool;
  // Both sizes lie near SIZE_MAX, where any rounding up would overflow, and both must still end in
  // std::bad_alloc.
  EXPECT_THROW(pool.Acquire(SIZE_MAX - 3), std::bad_alloc);
  EXPECT_THROW(pool.Acquire(SIZE_MAX / 2), std::bad_alloc);
}

TEST(GrowableBytes, KeepsContentsAcrossGrowth) {
  BlockPool pool;
  GrowableBytes bytes(pool);
  // 100000 single-byte appends force many growths; byte i must read back as i mod 256 afterwards.
  for (int i = 0; i < 100000; ++i) bytes.Append(static_cast<uint8_t>(i));
  ASSERT_EQ(bytes.size(), 100000u);
  for (int i = 0; i < 100000; ++i) ASSERT_EQ(bytes.data()[i], static_cast<uint8_t>(i));
  const uint8_t tail[3] = {1, 2, 3};
  bytes.Append(tail, 3);
  EXPECT_EQ(bytes.size(), 100003u);
  EXPECT_EQ(bytes.data()[100002], 3);
  // Growing by seven bytes must fill the new ones with zero.
  bytes.ResizeZeroed(100010);
  EXPECT_EQ(bytes.data()[100009], 0);
}

}  // namespace vatcore
