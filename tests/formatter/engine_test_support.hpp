// Helpers shared by the engine's tests: formatting a text with chosen
// options, and running work on a thread with a small stack.
#pragma once

#include <pthread.h>

#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "orvex-formatter/formatter/core.hpp"
#include "orvex-formatter/formatter/options.hpp"

namespace orvex::formatter::engine_test {

/// `text` formatted with the default options, or the error's message
/// prefixed with "error: ".
inline std::string format_or_message(std::string_view text, FormatOptions options = {}) {
  FormatResult<std::string> result = format_source(text, options, {});
  if (!result) {
    return "error: " + format_error_display(result.error());
  }
  return *result;
}

/// Runs `work` on a thread with a 2 MiB stack, the size the program gives
/// its worker threads.
inline void run_with_small_stack(const std::function<void()> &work) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 2 * 1024 * 1024), 0);
  pthread_t thread;
  auto *task = const_cast<std::function<void()> *>(&work);
  ASSERT_EQ(pthread_create(
                &thread, &attributes,
                [](void *argument) -> void * {
                  (*static_cast<std::function<void()> *>(argument))();
                  return nullptr;
                },
                task),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

} // namespace orvex::formatter::engine_test
