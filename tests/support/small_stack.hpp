// Running a piece of a test on a thread with the stack of the program's
// worker threads, so that deep inputs show whether a pass stays within it.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>

#include <gtest/gtest.h>

namespace orvex::test {

/// The stack of the program's worker threads.
inline constexpr std::size_t kWorkerStackBytes = std::size_t{2} * 1024 * 1024;

#if defined(__SANITIZE_ADDRESS__)
/// AddressSanitizer's red zones make every frame several times larger, so a
/// sanitizer build gives the same depth proportionally more room.
inline constexpr std::size_t kStackScale = 4;
#else
inline constexpr std::size_t kStackScale = 1;
#endif

/// Runs `work` on a thread whose stack is the worker threads' and waits for
/// it.
inline void run_with_small_stack(const std::function<void()> &work) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, kStackScale * kWorkerStackBytes), 0);
  auto run = [](void *argument) -> void * {
    (*static_cast<const std::function<void()> *>(argument))();
    return nullptr;
  };
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()> *>(&work)),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

} // namespace orvex::test
