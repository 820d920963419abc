// The layouts of calls and of function definitions.
#pragma once

#include "orvex-formatter/formatter/engine.hpp"

namespace orvex::formatter::rules::functions {

/// A `CALL_EXPR` node: callee, argument list, hugging and the special
/// layouts of some callees.
FormatResult<Ir> format_call(CstNode node, std::uint64_t indent_level, const FormatContext &ctx);

/// A `FUNCTION_EXPR` node: parameters, defaults and body.
FormatResult<Ir> format_function(CstNode node, std::uint64_t indent_level,
                                 const FormatContext &ctx);

} // namespace orvex::formatter::rules::functions
