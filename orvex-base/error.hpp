// Failures as values. `Error` is the error half of `std::expected<T, Error>`
// everywhere in the program: a root message plus the context that callers add
// on the way up ("reading orvex.toml: No such file or directory").
// `InvariantError` is the one exception that crosses module boundaries: it is
// thrown when an internal invariant breaks, never for bad input.
#pragma once

#include <expected>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvex {

/// An error value: the root cause's message and the context added by callers,
/// outermost first. `to_string()` joins them with ": ".
class Error {
public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  /// The root cause's message, without any context.
  [[nodiscard]] const std::string &message() const { return message_; }

  /// Returns this error with `context` added outside every earlier context.
  [[nodiscard]] Error context(std::string context) && {
    contexts_.insert(contexts_.begin(), std::move(context));
    return std::move(*this);
  }
  [[nodiscard]] Error context(std::string context) const & {
    Error copy = *this;
    return std::move(copy).context(std::move(context));
  }

  /// "outer: inner: message"; just the message when there is no context.
  [[nodiscard]] std::string to_string() const;

  friend bool operator==(const Error &, const Error &) = default;

private:
  std::string message_;
  std::vector<std::string> contexts_;
};

template <typename T> using Result = std::expected<T, Error>;

/// Shorthand for `std::unexpected(Error(message))`.
inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error(std::move(message)));
}

/// Adds `context` to the error of `result`, if any, and passes a value through.
template <typename T> Result<T> with_context(Result<T> result, std::string context) {
  if (result) {
    return result;
  }
  return std::unexpected(std::move(result.error()).context(std::move(context)));
}

/// Thrown when an internal invariant does not hold. The message names the
/// invariant, e.g. "tree builder: Leave with no open node". The command line
/// prints it as "error: …"; the language server's pool logs it and goes on.
class InvariantError : public std::logic_error {
public:
  explicit InvariantError(const std::string &what) : std::logic_error(what) {}
};

/// Throws `InvariantError(message)` unless `condition` holds. For checks on
/// hot paths, keep the message a literal so the happy path builds nothing.
inline void check_invariant(bool condition, const char *message) {
  if (!condition) [[unlikely]] {
    throw InvariantError(message);
  }
}

} // namespace orvex
