// The `[format]`, `[index]` and `[compat]` tables of orvex.toml, the range
// check of the format widths, and the version strings of `[compat]`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-base/path.hpp"
#include "orvex-formatter/formatter/line_ending.hpp"
#include "src/config/compat_config.hpp"
#include "src/config/config_error.hpp"

namespace orvex::config {

/// The line ending of formatted output, written "auto", "lf", "crlf" or
/// "native" in the file: the formatter's own enum.
using formatter::LineEnding;

/// The `[format]` table. The widths are read as written and range-checked by
/// `check_format_widths` afterwards.
struct FormatConfig {
  std::uint32_t line_width = 80;
  std::uint32_t indent_width = 2;
  LineEnding line_ending = LineEnding::Auto;
  bool roxygen = true;
  /// Whether `format` also takes `DESCRIPTION` files as inputs.
  bool description = true;

  friend bool operator==(const FormatConfig &, const FormatConfig &) = default;
};

/// The `[index]` table. Paths stay as written: no `~` expansion, no
/// resolution against the configuration file's directory. An empty
/// `cache-dir` is kept as the empty path; users of it treat that as unset.
struct IndexConfig {
  std::vector<Path> library_paths;
  std::optional<Path> cache_dir;
  bool auto_build = true;
  bool help = true;

  friend bool operator==(const IndexConfig &, const IndexConfig &) = default;
};

/// Fails with `Invalid` under the key "line-width" (checked first) or
/// "indent-width" when a width is 0 or above 1000: "must be between 1 and
/// 1000, got {value}". `path` is the configuration file the widths came from,
/// none for command-line or editor values.
ConfigResult<void> check_format_widths(const FormatConfig &format, const std::optional<Path> &path);

} // namespace orvex::config
