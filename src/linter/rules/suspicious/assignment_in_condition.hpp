// The part of the `assignment-in-condition` rule that the syntax-error
// findings use: R refuses `if (x = 5)`, so that `=` is a parse error, and
// its finding offers the `==` that was almost always meant. The rule itself
// is declared by its factory in src/linter/rule_factories.hpp.
#pragma once

#include <optional>

#include "orvex-parser/cst/text_span.hpp"
#include "orvex-parser/cst/tree.hpp"
#include "src/linter/diagnostic.hpp"

namespace orvex::linter::rules::suspicious {

/// The fix turning the `=` token at `op` into `==` when it is the operator
/// of the direct condition of an `if` or a `while` in `root`, with
/// parentheses where `==` would bind a side differently; none otherwise.
/// Unsafe: the code did not run before, and `==` is a guess at its intent.
std::optional<Fix> equals_condition_fix(cst::CstNode root, cst::TextSpan op);

} // namespace orvex::linter::rules::suspicious
