// An open-addressing hash map from grid cells to 32-bit values, for welding millions of
// vertices. It is keyed by the cell's three integers, which stand for its text key: the
// texts are equal exactly when the integers are.
#pragma once

#include <cstdint>
#include <vector>

#include "grid_key.h"

namespace vatcore::meshkit {

class GridKeyMap {
 public:
  GridKeyMap() { Rehash(kInitialSlots); }

  // The value stored under `key`; when there is none, stores `value` and returns it with
  // `inserted` set. Throws std::bad_alloc when the table cannot grow.
  uint32_t FindOrInsert(const GridKey& key, uint32_t value, bool& inserted) {
    if ((size_ + 1) * 2 > slots_.size()) Rehash(slots_.size() * 2);
    for (uint64_t i = Hash(key) & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.key[0] == kEmpty) {
        slot.key = key;
        slot.value = value;
        ++size_;
        inserted = true;
        return value;
      }
      if (slot.key == key) {
        inserted = false;
        return slot.value;
      }
    }
  }

  uint64_t Size() const { return size_; }

 private:
  // Never a grid value: the largest float below 2^31 is 2^31 − 128, so no product truncates
  // to INT32_MAX. An empty slot has it as its x.
  static constexpr int32_t kEmpty = INT32_MAX;
  static constexpr uint64_t kInitialSlots = 1024;

  struct Slot {
    GridKey key;
    uint32_t value;
  };

  static uint64_t Hash(const GridKey& key) {
    uint64_t h = static_cast<uint64_t>(static_cast<uint32_t>(key[0])) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint64_t>(static_cast<uint32_t>(key[1])) * 0xC2B2AE3D27D4EB4Full;
    h ^= static_cast<uint64_t>(static_cast<uint32_t>(key[2])) * 0x165667B19E3779F9ull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return h;
  }

  void Rehash(uint64_t slotCount) {
    std::vector<Slot> old(slotCount, Slot{{kEmpty, 0, 0}, 0});
    old.swap(slots_);
    mask_ = slotCount - 1;
    for (const Slot& slot : old) {
      if (slot.key[0] == kEmpty) continue;
      uint64_t i = Hash(slot.key) & mask_;
      while (slots_[i].key[0] != kEmpty) i = (i + 1) & mask_;
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;
  uint64_t mask_ = 0;
  uint64_t size_ = 0;
};

}  // namespace vatcore::meshkit
