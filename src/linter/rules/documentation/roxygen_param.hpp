// The parts of the `roxygen-param` rule (which flags `@param` entries that do not match the
// documented function) that other files use; the rule itself is declared by its factory in
// src/linter/rule_factories.hpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "orvex-parser/ast/roxygen.hpp"
#include "src/linter/rule.hpp"

namespace orvex::linter::rules::documentation {

/// From the start of the tag's `@` to the end of its argument, or to the end
/// of the tag when it has none; none without an `@`.
std::optional<cst::TextSpan> param_tag_name_range(const ast::RoxygenTag &tag);

} // namespace orvex::linter::rules::documentation
