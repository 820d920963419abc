// The console a run talks to: standard output, standard error, whether each
// standard stream is a terminal, and whether `NO_COLOR` is set. The process's
// own console writes to the real streams; a captured console keeps what is
// written in memory, so that tests can run commands in-process.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "src/cli/choices.hpp"

namespace orvex::cli {

enum class StreamKind : std::uint8_t { Stdout, Stderr };

/// Whether the value of `NO_COLOR` (null when the variable is not set)
/// turns colour off: any value but the empty one does.
bool no_color_requested(const char *value) noexcept;

/// Terminal and environment facts of a captured console.
struct ConsoleFacts {
  bool stdin_is_terminal = false;
  bool stdout_is_terminal = false;
  bool stderr_is_terminal = false;
  /// Whether `NO_COLOR` is set to a value; set but empty does not count.
  bool no_color = false;
  /// Every write to the captured standard output fails, as a closed pipe
  /// would; for testing how a run ends when its output cannot be written.
  bool stdout_fails = false;
};

class Console {
public:
  /// The process's standard streams; the facts come from the streams and
  /// the environment as they are now.
  static Console standard();
  /// A console that keeps its output in memory.
  static Console captured(ConsoleFacts facts);

  Console(const Console &) = delete;
  Console &operator=(const Console &) = delete;
  Console(Console &&) = default;
  Console &operator=(Console &&) = default;

  /// Writes `text` in one piece to the stream and flushes it. After a failed
  /// write the stream is broken: later writes to it are dropped and
  /// `write_failure` names it.
  void write(StreamKind stream, std::string_view text);
  void out(std::string_view text) { write(StreamKind::Stdout, text); }
  void err(std::string_view text) { write(StreamKind::Stderr, text); }

  [[nodiscard]] bool is_terminal(StreamKind stream) const;
  [[nodiscard]] bool stdin_is_terminal() const { return facts_.stdin_is_terminal; }
  [[nodiscard]] bool no_color() const { return facts_.no_color; }

  /// Whether output to `stream` is coloured: `Always` and `Never` decide;
  /// `Auto` colours a terminal when `NO_COLOR` is not set.
  [[nodiscard]] bool use_colour(ColorChoice choice, StreamKind stream) const;

  /// The first failed write, as "failed to write to stdout: REASON"; none
  /// while every write has succeeded.
  [[nodiscard]] const std::optional<std::string> &write_failure() const { return failure_; }
  /// Whether a write to `stream` has failed.
  [[nodiscard]] bool is_broken(StreamKind stream) const;

  /// What a captured console holds; empty for the standard console.
  [[nodiscard]] const std::string &captured_out() const { return captured_out_; }
  [[nodiscard]] const std::string &captured_err() const { return captured_err_; }

private:
  Console(ConsoleFacts facts, bool captured) : facts_(facts), captured_(captured) {}

  ConsoleFacts facts_;
  bool captured_ = false;
  bool stdout_broken_ = false;
  bool stderr_broken_ = false;
  std::optional<std::string> failure_;
  std::string captured_out_;
  std::string captured_err_;
};

} // namespace orvex::cli
