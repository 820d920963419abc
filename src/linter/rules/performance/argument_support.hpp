// What the performance rules check of a call's arguments before rewriting
// it: R refuses a call with an empty argument to a function that takes
// fixed parameters, so a rewrite that drops the empty argument would turn a
// failing call into a working one.
#pragma once

#include "orvex-parser/cst/tree.hpp"

namespace orvex::linter::rules::performance {

/// True when some piece of `call`'s argument list between commas holds no
/// argument with a value: `f(x, )`, `f(, x)`, `f(x, , y)` and `f(x, a = )`.
/// A comment standing alone in a piece does not fill it. False for a list
/// without commas (`f()`, `f(x)`, `f(a = )`) and for a node that is not a
/// call.
bool has_empty_argument(cst::CstNode call) noexcept;

} // namespace orvex::linter::rules::performance
