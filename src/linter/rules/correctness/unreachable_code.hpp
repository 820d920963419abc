// `unreachable-code`: statements of a block after which control never
// continues.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::correctness {

/// True when `node` is a `FUNCTION_EXPR` or lies inside one.
bool is_inside_function(cst::CstNode node) noexcept;

} // namespace orvex::linter::rules::correctness
