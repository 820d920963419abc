// `pipe-return`: base `return` used as a stage of a magrittr `%>%`
// pipeline, where it returns from the stage and not from the function.
#pragma once

#include <memory>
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

/// Reports each `return()` call or bare `return` that is the right-hand
/// side of a `%>%` stage, looking at each pipe chain once, from its outermost
/// expression. Stages of `|>`, a `%>%` the file defines and a `return` it
/// defines are left alone. No fix.
class PipeReturnRule final : public Rule {
public:
  [[nodiscard]] std::string_view id() const noexcept override;
  [[nodiscard]] Severity severity() const noexcept override { return Severity::Warning; }
  [[nodiscard]] bool default_enabled() const noexcept override { return true; }
  [[nodiscard]] std::string_view description() const noexcept override;
  [[nodiscard]] std::vector<RuleExample> examples() const override;
  [[nodiscard]] std::vector<cst::CstKind> node_kinds() const override;
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

std::unique_ptr<Rule> make_pipe_return_rule();

} // namespace orvex::linter::rules::suspicious
