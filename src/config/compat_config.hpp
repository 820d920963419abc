// The `[compat]` table of orvex.toml: the minimum versions of R and roxygen2
// that the lint rules check against. Apart from the other tables so that the
// linter's rule interface does not pull in the formatter's settings.
#pragma once

#include <optional>
#include <string>

namespace orvex::config {

/// The `[compat]` table: minimum versions of R and roxygen2, as written. The
/// loader checks that they are version strings.
struct CompatConfig {
  std::optional<std::string> r;
  std::optional<std::string> roxygen2;

  friend bool operator==(const CompatConfig &, const CompatConfig &) = default;
};

} // namespace orvex::config
