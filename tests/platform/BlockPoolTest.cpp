// The block pool behind scene objects, components and coroutine frames, and the life table
// behind references to them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/base/BlockPool.h"
#include "platform/scene/Engine.h"
#include "support/TestSupport.h"

using engine::BlockPool;

namespace {

struct Block {
  unsigned char* at;
  size_t size;
  unsigned char fill;
};

bool Intact(const Block& b) {
  return std::all_of(b.at, b.at + b.size, [&](unsigned char x) { return x == b.fill; });
}

// Blocks of every size, over many slabs and more than one arena, are aligned, lie apart and
// keep what was written into them while others are made and freed; a freed block is given out
// again, last freed first, and the counts follow.
TEST(BlockPoolTest, BlocksAreAlignedApartAndReused) {
  BlockPool pool;
  std::vector<Block> blocks;
  const auto make = [&](size_t size) {
    auto* p = static_cast<unsigned char*>(pool.Allocate(size));
    const auto fill = static_cast<unsigned char>(blocks.size() % 251 + 1);
    std::memset(p, fill, size);
    blocks.push_back({p, size, fill});
  };
  // Blocks of 1 to 2,096 bytes (the last sizes past the largest class), then of the smallest and
  // the largest class, so many that their slabs fill and span arenas.
  for (int round = 0; round < 3; ++round) {
    for (size_t size = 1; size <= BlockPool::kLargest + 48; size += 7) make(size);
  }
  for (int i = 0; i < 150000; ++i) make(16);
  for (int i = 0; i < 2000; ++i) make(BlockPool::kLargest);
  for (const Block& b : blocks) EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.at) % 16, 0u) << b.size;
  std::vector<Block> byAddress = blocks;
  std::sort(byAddress.begin(), byAddress.end(), [](const Block& a, const Block& b) { return a.at < b.at; });
  for (size_t i = 1; i < byAddress.size(); ++i) {
    ASSERT_LE(byAddress[i - 1].at + byAddress[i - 1].size, byAddress[i].at) << "blocks overlap";
  }
  if (BlockPool::Pooled()) {
    EXPECT_GT(pool.ReservedBytes(), BlockPool::kArenaBytes);
  }

  // Every other block freed, then as many of the same sizes made: the newest freed comes first.
  std::vector<Block> kept;
  std::vector<Block> freed;
  for (size_t i = 0; i < blocks.size(); ++i) (i % 2 == 0 ? kept : freed).push_back(blocks[i]);
  const size_t inUse = pool.InUseBytes();
  for (const Block& b : freed) pool.Free(b.at, b.size);
  if (BlockPool::Pooled()) {
    EXPECT_LT(pool.InUseBytes(), inUse);
  }
  const Block last = freed.back();
  blocks = kept;
  make(last.size);
  if (BlockPool::Pooled() && last.size <= BlockPool::kLargest) {
    EXPECT_EQ(blocks.back().at, last.at);
  }
  for (auto it = freed.rbegin() + 1; it != freed.rend(); ++it) make(it->size);
  for (const Block& b : blocks) ASSERT_TRUE(Intact(b)) << "a block of " << b.size << " bytes was overwritten";
  for (const Block& b : blocks) pool.Free(b.at, b.size);
  if (BlockPool::Pooled()) {
    EXPECT_EQ(pool.InUseBytes(), 0u);
  }
}

class References : public testing_support::EngineTest {};

// A destroyed object's place in the life table goes to the next object made, under a new
// generation: references to the old one stay none, the new one's are its own, and a reference
// kept past its engine's end reads as none.
TEST_F(References, AReusedPlaceNeverRevivesAnOldReference) {
  engine::ObjectRef old = E().CreateObject("old");
  E().DestroyImmediate(old.Get());
  engine::SceneObject* next = E().CreateObject("next");
  const engine::ObjectRef fresh = next;
  EXPECT_FALSE(old);
  EXPECT_EQ(fresh.Get(), next);
  EXPECT_FALSE(old == fresh);
  for (int i = 0; i < 1000; ++i) E().DestroyImmediate(E().CreateObject("churn"));
  EXPECT_FALSE(old);
  EXPECT_EQ(fresh.Get(), next);

  const engine::Ref<engine::Component> kept = E().CreateObject("kept")->AddComponent<engine::Component>();
  EXPECT_TRUE(kept);
  Restart();
  E().CreateObject("after the restart")->AddComponent<engine::Component>();
  EXPECT_FALSE(kept);
  EXPECT_FALSE(old);
}

}  // namespace
