#pragma once

// What the commands print about themselves on standard error, and how they
// read a text from standard input.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "orvex-base/error.hpp"
#include "orvex-base/file_io.hpp"
#include "orvex-base/terminal_text.hpp"
#include "orvex-base/text_position.hpp"
#include "src/cli/console.hpp"

namespace orvex::commands {

/// One line for standard error; names and messages may come from files, so
/// control characters are escaped.
inline std::string message_line(std::string_view text) { return escape_for_terminal(text) + "\n"; }

/// Prints "error: MESSAGE" and returns the exit code of a usage or input
/// error.
inline int print_error(cli::Console &console, std::string_view message) {
  console.err(message_line(fmt::format("error: {}", message)));
  return 2;
}

/// Standard input as text; an error when it is not valid UTF-8.
inline Result<std::string> read_utf8_standard_input() {
  Result<std::string> text = read_standard_input();
  if (!text) {
    return text;
  }
  if (std::optional<std::string> invalid = invalid_utf8_message(*text)) {
    return fail(std::move(*invalid));
  }
  return text;
}

} // namespace orvex::commands
