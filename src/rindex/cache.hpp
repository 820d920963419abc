// The cache root of the package index and the two ways its files are
// written so that a reader never sees half a file: a complete temporary file
// beside the target is renamed over it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "orvex-base/error.hpp"
#include "orvex-base/path.hpp"

namespace orvex::rindex {

enum class CacheErrorKind : std::uint8_t {
  /// The system refused a step; the message is its text.
  Io,
  /// The JSON writer failed (a text that is not UTF-8); the message is its text.
  Serialization,
  /// No cache root could be found, or a target has no parent directory.
  NoCacheDirectory,
  /// A package name or version that may not become a file name; the message
  /// quotes them.
  InvalidName,
};

/// The error of the package index cache. Its display text is its interface:
/// "cache I/O error: {message}", "cache (de)serialization error: {message}",
/// "could not determine a cache directory" and "invalid package name or
/// version for the index: {message}".
class CacheError {
public:
  static CacheError io(std::string message) {
    return CacheError(CacheErrorKind::Io, std::move(message));
  }
  static CacheError serialization(std::string message) {
    return CacheError(CacheErrorKind::Serialization, std::move(message));
  }
  static CacheError no_cache_directory() {
    return CacheError(CacheErrorKind::NoCacheDirectory, {});
  }
  static CacheError invalid_name(std::string message) {
    return CacheError(CacheErrorKind::InvalidName, std::move(message));
  }

  [[nodiscard]] CacheErrorKind kind() const { return kind_; }
  /// The carried message; empty for `NoCacheDirectory`.
  [[nodiscard]] const std::string &message() const { return message_; }
  /// The display text.
  [[nodiscard]] std::string to_string() const;
  /// The display text as the program's `Error`, for callers that add context.
  [[nodiscard]] Error to_error() const { return Error(to_string()); }

  friend bool operator==(const CacheError &, const CacheError &) = default;

private:
  CacheError(CacheErrorKind kind, std::string message)
      : kind_(kind), message_(std::move(message)) {}

  CacheErrorKind kind_;
  std::string message_;
};

template <typename T> using CacheResult = std::expected<T, CacheError>;

/// The cache root: the command-line value, else the configured value
/// (`[index] cache-dir`), else ORVEX_CACHE_DIR, else the platform's cache
/// directory joined with "orvex"; an empty value counts as unset (see
/// `config::cache_root`). Fails with `NoCacheDirectory` when nothing applies.
/// Nothing is created or tested.
CacheResult<Path> cache_root(const std::optional<Path> &command_line_directory,
                             const std::optional<Path> &configured_directory);

/// Replaces `target` with `bytes`: they go to a new temporary file named
/// ".tmp…" in the target's directory, which is then renamed over the target.
/// The directory is not created. Failures: an empty target or the root
/// gives `NoCacheDirectory` without touching the disk; a temporary file
/// that cannot be created or written gives `Io` with the system's text;
/// a failed rename gives `Io` with "failed to persist temporary file: " and
/// the system's text. The temporary file never outlives the call (nor a
/// SIGINT, SIGTERM or SIGHUP during it), and on every failure the target
/// keeps its old content. No flush to stable storage is asked for: a cache
/// lost in a power cut is rebuilt, and the rename alone keeps readers from
/// seeing a partial file.
CacheResult<void> write_file_atomic(const Path &target, std::string_view bytes);

/// `write_file_atomic` for a cache that does not create its directories
/// itself: the target's directory is created with every missing ancestor
/// first. Failures are plain texts: "no parent directory", the system's
/// text of a failed creation or write, and "failed to persist temporary
/// file: " with the system's text for a failed rename.
std::expected<void, std::string> write_file_atomic_creating_dirs(const Path &target,
                                                                 std::string_view bytes);

/// Creates `directory` and every missing ancestor; an existing directory
/// (also one that another thread creates at the same moment) is no failure.
/// Fails with `Io` and the system's text.
CacheResult<void> create_cache_directory(const Path &directory);

} // namespace orvex::rindex
