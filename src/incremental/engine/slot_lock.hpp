// A four-byte mutex for the memo slots: a table holds one slot per key, and
// `std::mutex` would make each slot three times its size. Waiters sleep on
// the word itself (a futex on Linux), so a thread that waits for another's
// long computation costs nothing while it waits.
#pragma once

#include <atomic>
#include <cstdint>

namespace orvex::incremental {

class SlotLock {
public:
  SlotLock() = default;
  SlotLock(const SlotLock &) = delete;
  SlotLock &operator=(const SlotLock &) = delete;

  void lock() noexcept {
    std::uint32_t state = kFree;
    if (word_.compare_exchange_strong(state, kHeld, std::memory_order_acquire,
                                      std::memory_order_relaxed)) {
      return;
    }
    // Contended: mark that someone waits, so the holder's unlock wakes us.
    if (state != kHeldWithWaiters) {
      state = word_.exchange(kHeldWithWaiters, std::memory_order_acquire);
    }
    while (state != kFree) {
      word_.wait(kHeldWithWaiters, std::memory_order_relaxed);
      state = word_.exchange(kHeldWithWaiters, std::memory_order_acquire);
    }
  }

  void unlock() noexcept {
    if (word_.exchange(kFree, std::memory_order_release) == kHeldWithWaiters) {
      word_.notify_one();
    }
  }

private:
  static constexpr std::uint32_t kFree = 0;
  static constexpr std::uint32_t kHeld = 1;
  static constexpr std::uint32_t kHeldWithWaiters = 2;
  std::atomic<std::uint32_t> word_{kFree};
};

} // namespace orvex::incremental
