// A call's actual arguments as R counts them, for the rules that match them
// to a function's formals.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "orvex-parser/cst/tree.hpp"
#include "src/linter/rules/matchers/matchers.hpp"

namespace orvex::linter::rules::performance {

/// One argument per comma-separated slot of the call's argument list, in
/// order: a comment standing beside an argument (`f(x # why\n)`) is no
/// argument of its own, while an empty slot (`f(a, , b)`, `f(a, )`) is one,
/// with neither name nor value. Empty for a call without arguments and for
/// any other node.
std::vector<matchers::CallArgument> actual_arguments(cst::CstNode call);

/// The formal of `formals` that R binds each argument to, in argument order
/// (a view into `formals`); none for one that goes to `...` or binds nothing.
std::vector<std::optional<std::string_view>>
bind_arguments(std::span<const matchers::CallArgument> arguments,
               std::span<const std::string_view> formals);

/// True for a value that is `...` passed on.
bool is_dots_value(cst::CstElement value) noexcept;

} // namespace orvex::linter::rules::performance
