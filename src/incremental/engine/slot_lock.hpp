// Locks for tables of many small slots, where `std::mutex` (40 bytes) would
// be most of each slot: a four-byte mutex, and a pointer that carries its
// own lock in its low bits (the memo slots of the query engine). Waiters
// sleep on the word itself (a futex on Linux), so a thread that waits for
// another's long computation costs nothing while it waits.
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

/// A pointer and a lock in one word, 8 bytes: a memo table holds one per
/// key of every query a run asks (30 tables of 100,000 keys for a run over
/// as many files), so the lock takes the pointer's two low bits instead of
/// a word of its own, which alignment would round up to 16 bytes a slot.
/// Bit 0 is set while the lock is held, bit 1 while a thread waits for it;
/// waiters sleep on the word. Readers load the pointer without the lock;
/// only the holder stores one.
template <class T> class LockedPointer {
  static_assert(alignof(T) >= 4, "the pointer's two low bits hold the lock");

public:
  LockedPointer() = default;
  LockedPointer(const LockedPointer &) = delete;
  LockedPointer &operator=(const LockedPointer &) = delete;

  [[nodiscard]] T *load(std::memory_order order) const noexcept {
    return pointer_of(word_.load(order));
  }

  /// Replaces the pointer; only the lock's holder may.
  void store(T *pointer, std::memory_order order) noexcept {
    std::uintptr_t old = word_.load(std::memory_order_relaxed);
    // A waiter may set its bit meanwhile: the loop keeps it.
    while (!word_.compare_exchange_weak(old, word_of(pointer) | (old & kLockBits), order,
                                        std::memory_order_relaxed)) {
    }
  }

  void lock() noexcept {
    std::uintptr_t old = word_.load(std::memory_order_relaxed);
    for (;;) {
      if ((old & kHeld) == 0) {
        if (word_.compare_exchange_weak(old, old | kHeld, std::memory_order_acquire,
                                        std::memory_order_relaxed)) {
          return;
        }
        continue;
      }
      // Held: mark that someone waits, so the holder's unlock wakes us, and
      // sleep until the word changes (an unlock, or the holder's store).
      if ((old & kWaiting) == 0 &&
          !word_.compare_exchange_weak(old, old | kWaiting, std::memory_order_relaxed)) {
        continue;
      }
      word_.wait(old | kWaiting, std::memory_order_relaxed);
      old = word_.load(std::memory_order_relaxed);
    }
  }

  void unlock() noexcept {
    if ((word_.fetch_and(~kLockBits, std::memory_order_release) & kWaiting) != 0) {
      // Every waiter wakes and tries again; those that lose mark the word
      // again before they sleep.
      word_.notify_all();
    }
  }

private:
  static constexpr std::uintptr_t kHeld = 1;
  static constexpr std::uintptr_t kWaiting = 2;
  static constexpr std::uintptr_t kLockBits = kHeld | kWaiting;

  static T *pointer_of(std::uintptr_t word) noexcept {
    return reinterpret_cast<T *>(word & ~kLockBits);
  }
  static std::uintptr_t word_of(T *pointer) noexcept {
    return reinterpret_cast<std::uintptr_t>(pointer);
  }

  std::atomic<std::uintptr_t> word_{0};
};

} // namespace orvex::incremental
