/*
 * Hands out 64-byte-aligned byte blocks and keeps returned ones for reuse. Acquire takes the
 * smallest kept block that fits or allocates a new one, and a Block gives its memory back through
 * Return when reset or overwritten. Return evicts the smallest kept blocks once the pool exceeds
 * its count or byte bound, and starts a thread that frees everything after a quiet spell. That
 * thread shares free_, freeBytes_, lastUse_ and stopping_ with callers under one mutex.
 * GrowableBytes builds a doubling byte buffer on these blocks.
 */
#include "vatcore/block_pool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__GLIBC__) || defined(_WIN32)
#include <malloc.h>
#endif

namespace vatcore {

namespace {
// RoundUp keeps every size a multiple of this, as aligned_alloc requires.
constexpr size_t kAlignment = 64;

// The Windows C runtime has no aligned_alloc: its aligned blocks come from _aligned_malloc and
// must go back through _aligned_free.
uint8_t* AllocateAligned(size_t bytes) {
#if defined(_WIN32)
  return static_cast<uint8_t*>(_aligned_malloc(bytes, kAlignment));
#else
  return static_cast<uint8_t*>(std::aligned_alloc(kAlignment, bytes));
#endif
}

void FreeAligned(uint8_t* data) {
#if defined(_WIN32)
  _aligned_free(data);
#else
  std::free(data);
#endif
}

size_t RoundUp(size_t bytes) {
  // Rejects sizes whose rounding would wrap; otherwise 100 becomes 128.
  if (bytes > SIZE_MAX - (kAlignment - 1)) throw std::bad_alloc();
  return (bytes + kAlignment - 1) / kAlignment * kAlignment;
}
}  // namespace

Block& Block::operator=(Block&& other) noexcept {
  // The self-move check avoids returning the block and then copying the emptied fields. Reset
  // gives back what this Block held, and the source is emptied so that its own Reset returns
  // nothing.
  if (this != &other) {
    Reset();
    data_ = other.data_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    pool_ = other.pool_;
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
    other.pool_ = nullptr;
  }
  return *this;
}

void Block::Reset() {
  // pool_ is set whenever data_ is, because Acquire fills both.
  if (data_ != nullptr) pool_->Return(data_, capacity_);
  data_ = nullptr;
  size_ = capacity_ = 0;
  pool_ = nullptr;
}

BlockPool::~BlockPool() {
  {
    // stopping_ is set under the mutex so the trimmer cannot check it and then miss the wakeup.
    // The join comes before free_ is freed because the thread reads free_.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (trimmer_.joinable()) trimmer_.join();
  for (const Raw& raw : free_) FreeAligned(raw.data);
}

BlockPool& BlockPool::Shared() {
  // Never destroyed: workers may still return blocks while the module unloads (the addons
  // are linked so that they are never unloaded, so its trimming thread always has its code).
  static BlockPool* pool = new BlockPool(kSharedIdleDelay);
  return *pool;
}

void BlockPool::Trim() {
  std::vector<Raw> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Swapped under the lock and freed outside it, so other threads never wait on the frees or
    // malloc_trim.
    dropped.swap(free_);
    freeBytes_ = 0;
  }
  Release(dropped);
}

void BlockPool::Release(const std::vector<Raw>& dropped) {
  for (const Raw& raw : dropped) FreeAligned(raw.data);
#if defined(__GLIBC__)
  // Freed memory below the top of the heap stays with the process until it is trimmed.
  malloc_trim(0);
#endif
}

void BlockPool::StartIdleTrimmerLocked() {
  // Called with the mutex held; does nothing without a positive delay, while a thread runs, or
  // during destruction.
  if (idleDelay_.count() <= 0 || trimmer_.joinable() || stopping_) return;
  trimmer_ = std::thread([this] { IdleTrimmer(); });
}

void BlockPool::IdleTrimmer() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Sleeps while nothing is kept, otherwise until idleDelay_ after the last Acquire or Return.
  // Each wakeup loops back and recomputes, because a newer use moves lastUse_ and so the deadline.
  while (!stopping_) {
    if (free_.empty()) {
      wake_.wait(lock);
      continue;
    }
    const auto due = lastUse_ + idleDelay_;
    if (std::chrono::steady_clock::now() < due) {
      wake_.wait_until(lock, due);
      continue;
    }
    std::vector<Raw> dropped;
    dropped.swap(free_);
    freeBytes_ = 0;
    // Unlocked while freeing, so Acquire and Return are not held up.
    lock.unlock();
    Release(dropped);
    lock.lock();
  }
}

Block BlockPool::Acquire(size_t bytes) {
  // At least one alignment unit, so a zero-byte request still gets its own block.
  const size_t wanted = RoundUp(std::max<size_t>(bytes, 1));
  Block block;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lastUse_ = std::chrono::steady_clock::now();
    // The smallest cached block that fits, so large blocks stay for large requests.
    auto best = free_.end();
    for (auto it = free_.begin(); it != free_.end(); ++it) {
      if (it->capacity >= wanted && (best == free_.end() || it->capacity < best->capacity)) best = it;
    }
    if (best != free_.end()) {
      block.data_ = best->data;
      block.capacity_ = best->capacity;
      freeBytes_ -= best->capacity;
      free_.erase(best);
    }
  }
  // Allocation happens outside the lock; size_ keeps the requested bytes while capacity_ may
  // exceed them.
  if (block.data_ == nullptr) {
    block.data_ = AllocateAligned(wanted);
    if (block.data_ == nullptr) throw std::bad_alloc();
    block.capacity_ = wanted;
  }
  block.size_ = bytes;
  block.pool_ = this;
  return block;
}

void BlockPool::Return(uint8_t* data, size_t capacity) {
  std::vector<Raw> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lastUse_ = std::chrono::steady_clock::now();
    free_.push_back({data, capacity});
    freeBytes_ += capacity;
    StartIdleTrimmerLocked();
    // Over the bounds: give back the smallest blocks first; the large ones are the ones
    // whose fresh pages cost the most.
    while (free_.size() > kMaxKeptBlocks || freeBytes_ > kMaxKeptBytes) {
      auto smallest = std::min_element(free_.begin(), free_.end(),
                                       [](const Raw& a, const Raw& b) { return a.capacity < b.capacity; });
      freeBytes_ -= smallest->capacity;
      dropped.push_back(*smallest);
      free_.erase(smallest);
    }
  }
  // Freed outside the lock; the block just returned may be among them if it was the smallest.
  for (const Raw& raw : dropped) FreeAligned(raw.data);
  // Wakes the trimmer so it leaves its empty wait or recomputes its deadline.
  wake_.notify_all();
}

size_t BlockPool::kept_blocks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return free_.size();
}

size_t BlockPool::kept_bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return freeBytes_;
}

void GrowableBytes::Reserve(size_t bytes) {
  if (bytes > block_.capacity()) Grow(bytes);
}

void GrowableBytes::ResizeZeroed(size_t bytes) {
  Reserve(bytes);
  // Only newly exposed bytes are zeroed; shrinking keeps capacity and contents.
  if (bytes > size_) std::memset(block_.data() + size_, 0, bytes - size_);
  size_ = bytes;
}

void GrowableBytes::Append(const void* bytes, size_t count) {
  if (count == 0) return;
  // The test is written as a subtraction so that size_ + count is not formed for it.
  if (count > block_.capacity() - size_) Grow(size_ + count);
  std::memcpy(block_.data() + size_, bytes, count);
  size_ += count;
}

void GrowableBytes::Grow(size_t needed) {
  // Doubles from at least 256: a capacity of 256 needing 1000 goes to 512, then 1024. Near
  // SIZE_MAX it takes exactly what is needed.
  size_t capacity = std::max<size_t>(block_.capacity(), 256);
  while (capacity < needed) {
    if (capacity > SIZE_MAX / 2) {
      capacity = needed;
      break;
    }
    capacity *= 2;
  }
  Block bigger = pool_->Acquire(capacity);
  if (size_ != 0) std::memcpy(bigger.data(), block_.data(), size_);
  // The move assignment returns the old block to its pool after the bytes are copied.
  block_ = std::move(bigger);
}

}  // namespace vatcore
