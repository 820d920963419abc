// The parts of the `unreachable-code` rule (which flags statements of a block after which control
// never continues) that other files use; the rule itself is declared by its factory in
// src/linter/rule_factories.hpp.
#pragma once

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::correctness {

/// True when `node` is a `FUNCTION_EXPR` or lies inside one.
bool is_inside_function(cst::CstNode node) noexcept;

} // namespace orvex::linter::rules::correctness
