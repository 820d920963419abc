// The one error type of configuration resolution, loading and the checks run
// after reading. Its display text is what the user sees after "error: ".
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "orvex-base/error.hpp"
#include "orvex-base/path.hpp"

namespace orvex::config {

/// A failure to find, read, parse or validate a configuration file.
struct ConfigError {
  /// The file could not be read: missing, a directory, no permission, or bytes
  /// that are not UTF-8. `source` is the system's own text for the failure.
  struct Read {
    Path path;
    std::string source;
    friend bool operator==(const Read &, const Read &) = default;
  };
  /// The file is not valid TOML, or its values do not fit the schema. Line and
  /// column are 1-based; the column counts characters.
  struct Parse {
    Path path;
    std::uint64_t line = 1;
    std::uint64_t column = 1;
    std::string message;
    friend bool operator==(const Parse &, const Parse &) = default;
  };
  /// A value the schema admits but a check refuses. `key` names the key, e.g.
  /// "line-width" or "compat.r"; `path` is absent only for checks of values
  /// that came from the command line or the editor.
  struct Invalid {
    std::string key;
    std::optional<Path> path;
    std::string message;
    friend bool operator==(const Invalid &, const Invalid &) = default;
  };

  std::variant<Read, Parse, Invalid> detail;

  ConfigError(Read read) : detail(std::move(read)) {}          // NOLINT: a variant of the error
  ConfigError(Parse parse) : detail(std::move(parse)) {}       // NOLINT
  ConfigError(Invalid invalid) : detail(std::move(invalid)) {} // NOLINT

  /// The display text as an `orvex::Error`, for callers that pass it up.
  [[nodiscard]] Error to_error() const;

  friend bool operator==(const ConfigError &, const ConfigError &) = default;
};

template <typename T> using ConfigResult = std::expected<T, ConfigError>;

/// The display text, without prefix or line end:
///   Read     "failed to read {path}: {source}"
///   Parse    "{path}:{line}:{column}: {message}"
///   Invalid  "{path}: invalid `{key}`: {message}", or "invalid `{key}`: {message}"
///            when there is no path.
std::string display_config_error(const ConfigError &error);

} // namespace orvex::config
