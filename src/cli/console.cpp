/*
 * Writes a run's text to the real standard streams or to strings in memory, and decides whether
 * output is coloured. Both factories fill a `ConsoleFacts`, which the terminal and colour queries
 * read. State changes in `write` alone: a stream's first failure marks it broken, and later text
 * for it is dropped.
 */
#include "src/cli/console.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace orvex::cli {

bool no_color_requested(const char *value) noexcept {
  // Only a value turns colour off: `NO_COLOR=` (set but empty) does not.
  return value != nullptr && *value != '\0';
}

Console Console::standard() {
  ConsoleFacts facts;
  facts.stdin_is_terminal = ::isatty(STDIN_FILENO) == 1;
  facts.stdout_is_terminal = ::isatty(STDOUT_FILENO) == 1;
  facts.stderr_is_terminal = ::isatty(STDERR_FILENO) == 1;
  facts.no_color = no_color_requested(std::getenv("NO_COLOR"));
  return Console(facts, false);
}

Console Console::captured(ConsoleFacts facts) { return Console(facts, true); }

void Console::write(StreamKind stream, std::string_view text) {
  // The flags are separate, so a closed stdout leaves stderr usable. Empty text neither flushes
  // nor fails.
  bool &broken = stream == StreamKind::Stdout ? stdout_broken_ : stderr_broken_;
  if (broken || text.empty()) {
    return;
  }
  int error_number = 0;
  if (captured_) {
    if (stream == StreamKind::Stdout && facts_.stdout_fails) {
      error_number = EPIPE;
    } else {
      (stream == StreamKind::Stdout ? captured_out_ : captured_err_).append(text);
      return;
    }
  } else {
    // Through stdio, flushed at once, so that this output and what other
    // code prints with stdio stay in order.
    std::FILE *file = stream == StreamKind::Stdout ? stdout : stderr;
    // Cleared so that an old value is not reported as the reason; if it stays zero the message
    // says "write failed".
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0) {
      return;
    }
    error_number = errno;
  }
  broken = true;
  // Keeps the first reason even if the other stream breaks later.
  if (!failure_) {
    failure_ = std::string("failed to write to ") +
               (stream == StreamKind::Stdout ? "stdout" : "stderr") + ": " +
               (error_number != 0 ? std::strerror(error_number) : "write failed");
  }
}

bool Console::is_terminal(StreamKind stream) const {
  return stream == StreamKind::Stdout ? facts_.stdout_is_terminal : facts_.stderr_is_terminal;
}

bool Console::use_colour(ColorChoice choice, StreamKind stream) const {
  switch (choice) {
  case ColorChoice::Always:
    return true;
  case ColorChoice::Never:
    return false;
  case ColorChoice::Auto:
    return is_terminal(stream) && !facts_.no_color;
  }
  return false;
}

bool Console::is_broken(StreamKind stream) const {
  return stream == StreamKind::Stdout ? stdout_broken_ : stderr_broken_;
}

} // namespace orvex::cli
