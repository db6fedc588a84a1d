// Reusable large memory blocks.
//
// Fresh pages are expensive (each new 4 KiB page costs a fault and zeroing), so copying a
// layer into newly mapped memory can cost more than encoding it. Input copies and output
// arrays therefore come from a small process-wide pool that keeps a few freed blocks for
// the next call. The pool is bounded: at most kMaxKeptBlocks blocks and kMaxKeptBytes bytes
// stay cached; anything beyond that is returned to the system. The cache is only worth
// its memory while calls keep coming: Trim() gives it back at once, and a pool made with an
// idle delay gives it back by itself once no block has been taken or returned for that long.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace vatcore {

class BlockPool;

// A move-only byte block of at least size() bytes; returns itself to its pool when destroyed.
// Its contents are unspecified when acquired (a reused block holds old bytes).
class Block {
 public:
  Block() = default;
  Block(Block&& other) noexcept { *this = std::move(other); }
  Block& operator=(Block&& other) noexcept;
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block() { Reset(); }

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }

  template <typename T>
  T* as() {
    return reinterpret_cast<T*>(data_);
  }
  template <typename T>
  const T* as() const {
    return reinterpret_cast<const T*>(data_);
  }

  // Gives the memory back to the pool now.
  void Reset();

 private:
  friend class BlockPool;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  BlockPool* pool_ = nullptr;
};

class BlockPool {
 public:
  static constexpr size_t kMaxKeptBlocks = 8;
  static constexpr size_t kMaxKeptBytes = size_t{1} << 30;

  // How long the shared pool waits, with nothing taken or returned, before it gives its
  // cached blocks back to the system.
  static constexpr std::chrono::milliseconds kSharedIdleDelay{2000};

  // A pool that keeps its cache until Trim() or destruction.
  BlockPool() = default;
  // A pool that also trims itself after `idleDelay` without activity (on a thread of its own,
  // started when the first block is returned and joined by the destructor).
  explicit BlockPool(std::chrono::milliseconds idleDelay) : idleDelay_(idleDelay) {}
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;
  ~BlockPool();

  // The pool shared by everything in this module (trims itself after kSharedIdleDelay).
  static BlockPool& Shared();

  // Gives every cached block back to the system now, and asks the C library to hand its own
  // free memory back as well. Blocks in use are not touched. Thread-safe.
  void Trim();

  // A block of at least `bytes` bytes (64-byte aligned); throws std::bad_alloc when the
  // memory cannot be had. Thread-safe.
  Block Acquire(size_t bytes);

  size_t kept_blocks() const;
  size_t kept_bytes() const;

 private:
  friend class Block;
  struct Raw {
    uint8_t* data;
    size_t capacity;
  };
  void Return(uint8_t* data, size_t capacity);
  static void Release(const std::vector<Raw>& dropped);
  void StartIdleTrimmerLocked();
  void IdleTrimmer();

  mutable std::mutex mutex_;
  std::vector<Raw> free_;
  size_t freeBytes_ = 0;

  // Idle trimming: the time of the last Acquire or Return, and the thread that watches it.
  std::chrono::milliseconds idleDelay_{0};
  std::chrono::steady_clock::time_point lastUse_{};
  std::condition_variable wake_;
  std::thread trimmer_;
  bool stopping_ = false;
};

// A growable byte array whose storage comes from a BlockPool.
class GrowableBytes {
 public:
  explicit GrowableBytes(BlockPool& pool = BlockPool::Shared()) : pool_(&pool) {}

  size_t size() const { return size_; }
  size_t capacity() const { return block_.capacity(); }
  uint8_t* data() { return block_.data(); }
  const uint8_t* data() const { return block_.data(); }

  // Makes room for at least `bytes` bytes in total, keeping the contents.
  void Reserve(size_t bytes);
  // Makes the array `bytes` long; new bytes are zero.
  void ResizeZeroed(size_t bytes);

  void Append(uint8_t byte) {
    if (size_ == block_.capacity()) Grow(size_ + 1);
    block_.data()[size_++] = byte;
  }
  void Append(const void* bytes, size_t count);
  void Clear() { size_ = 0; }

  // Hands the storage over to the caller (its first size() bytes are the contents) and leaves
  // the array empty.
  Block Release() {
    size_ = 0;
    return std::move(block_);
  }

 private:
  void Grow(size_t needed);

  BlockPool* pool_;
  Block block_;
  size_t size_ = 0;
};

}  // namespace vatcore
