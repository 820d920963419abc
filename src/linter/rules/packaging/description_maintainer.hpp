// The parts of the `description-malformed-maintainer` rule (which flags a `Maintainer` value R or
// CRAN will object to) that other files use; the rule itself is declared by its factory in
// src/linter/rule_factories.hpp.
#pragma once

#include <string_view>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::packaging {

/// Whether `value` passes R's maintainer pattern: one `Name <address>`
/// ending the value, the address `local@domain` with a quoted or dotted
/// local part and a dotted domain of letters, digits and hyphens.
bool matches_maintainer_pattern(std::string_view value);

} // namespace orvex::linter::rules::packaging
