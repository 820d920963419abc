// `Config`: the whole configuration of a run, what the top level of
// orvex.toml holds plus the built-in defaults for everything a file leaves
// out. A default-constructed `Config` is the built-in configuration.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "src/config/format_config.hpp"
#include "src/config/lint_config.hpp"

namespace orvex::config {

/// A fresh copy of the built-in exclude patterns: ".git/", "renv/",
/// "revdep/", "cpp11.R", "RcppExports.R", "extendr-wrappers.R",
/// "import-standalone-*.R".
std::vector<std::string> default_exclude_patterns();

struct Config {
  /// The `extend` of the file that loading started from, as written.
  std::optional<std::string> extend;
  /// Replaces the built-in set whole when the file gives it.
  std::vector<std::string> exclude = default_exclude_patterns();
  /// Added after `exclude`; concatenated along an `extend` chain.
  std::vector<std::string> extend_exclude;
  FormatConfig format;
  LintConfig lint;
  IndexConfig index;
  CompatConfig compat;
  /// Whether `format --check` may use its already-formatted cache.
  bool cache = true;

  friend bool operator==(const Config &, const Config &) = default;
};

} // namespace orvex::config
