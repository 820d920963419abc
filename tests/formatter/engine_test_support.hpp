// Helpers shared by the engine's tests: formatting a text with chosen
// options, and running work on a thread with a small stack.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "orvex-formatter/formatter/format.hpp"
#include "orvex-formatter/formatter/options.hpp"
#include "tests/support/small_stack.hpp"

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

using ::orvex::test::run_with_small_stack;

} // namespace orvex::formatter::engine_test
