// Building the name model of one syntax tree: one walk over the tree that
// opens a scope for every function definition, records a binding for every
// construct that binds a name and a read for every identifier evaluated as
// a variable, then a finishing pass that resolves each read to the bindings
// it can reach.
//
// The walk never fails: any tree the parser makes, `ERROR` nodes included,
// gives a model. It recurses once per nesting level of the tree, which the
// parser bounds, and walks the flat chains (the left operands of operators,
// `else if` ladders) with loops, so no input exhausts the stack.
#pragma once

#include "orvex-parser/cst/tree.hpp"
#include "src/semantic/model.hpp"

namespace orvex::semantic {

/// The model of the code under `root`: a tree's `ROOT`, or the root of an
/// embedded expression.
SemanticModel build_semantic_model(cst::CstNode root);

/// Whether `text` may hold code that the help runs, the only part of a
/// roxygen comment the model reads: a `\Sexpr{}` macro or an `@eval` tag.
[[nodiscard]] bool may_hold_help_code(std::string_view text) noexcept;

} // namespace orvex::semantic
