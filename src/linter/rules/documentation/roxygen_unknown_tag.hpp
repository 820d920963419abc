// The parts of the `roxygen-unknown-tag` rule (which flags a roxygen tag that roxygen2 does not
// understand) that other files use; the rule itself is declared by its factory in
// src/linter/rule_factories.hpp.
#pragma once

#include <string_view>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::documentation {

/// True when roxygen2 understands the tag `name` (no `@`, case-sensitive).
bool is_known_roxygen_tag(std::string_view name) noexcept;

} // namespace orvex::linter::rules::documentation
