// The parts of the `pipe-return` rule (which flags base `return` used as a stage of a magrittr
// `%>%` pipeline, where it returns from the stage and not from the function) that other files use;
// the rule itself is declared by its factory in src/linter/rule_factories.hpp.
#pragma once

#include <optional>
#include <vector>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::suspicious {

/// One stage of a pipe chain: the operator and what stands on its right.
struct PipeStage {
  /// The right-hand side, a node or a token.
  cst::CstElement rhs;
  /// The `|>` or `%>%` token.
  cst::CstToken op;
  /// True for `%>%`, false for `|>`.
  bool is_magrittr = false;
};

/// A pipe chain taken apart: the value entering it and its stages.
struct PipeChain {
  /// The element at the far left, which enters the first stage.
  cst::CstElement head;
  /// The stages in source order, left to right.
  std::vector<PipeStage> stages;
};

/// The chain whose outermost pipe expression is `node`: a `BINARY_EXPR`
/// whose operator is `|>` or exactly `%>%`. None for any other node, and for
/// a pipe expression that is the left operand of another pipe, so that each
/// chain is decomposed once. A pipe on the right of another, or inside
/// parentheses, is the outermost of its own chain. The left side is walked
/// with a loop: a chain 100,000 stages long costs no stack.
std::optional<PipeChain> pipe_chain(cst::CstNode node);

} // namespace orvex::linter::rules::suspicious
