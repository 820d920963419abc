/*
 * Takes left-nested pipe expressions apart into a head and an ordered list of stages, and reports
 * base `return` where it is a `%>%` stage. The check runs on every binary expression, but
 * `pipe_chain` gives a result just for the outermost pipe of a chain, so inner pipes are not
 * reported again. Each stage then passes from cheap tests to dearer ones: the operator, the name
 * `return` and what it resolves to, and last whether the file binds `%>%`. `pipe_chain` stands
 * outside the unnamed namespaces because the header declares it for use elsewhere.
 */
#include "src/linter/rules/suspicious/pipe_return.hpp"
#include "src/linter/rule.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "orvex-parser/ast/nodes.hpp"
#include "src/linter/rule_queries.hpp"
#include "src/linter/rules/matchers/matchers.hpp"

namespace orvex::linter::rules::suspicious {

namespace {

using cst::CstElement;
using cst::CstKind;
using cst::CstNode;

constexpr std::string_view kId = "pipe-return";

constexpr std::string_view kDescription =
    R"(Flag base `return` used directly on the right-hand side of the magrittr pipe `%>%`, whether written as `return()` or a bare name.

magrittr runs each stage of a pipeline as a function of its own, so a `return` stage returns from that stage, not from the function around the pipeline: `x %>% sum() %>% return()` looks like an early return, yet the code after it still runs. Wrap the whole pipeline in `return()` instead, or assign its result and return that.

No fix is offered, because the control flow that was wanted cannot be inferred. Stages of the native pipe `|>` are not flagged, nor a pipeline whose `%>%` or `return` is defined in the file.
)";

// The operator of a pipe expression that splits: `|>` or exactly `%>%`.
std::optional<ast::BinaryParts> pipe_parts(CstElement element) noexcept {
  const std::optional<ast::BinaryExpr> binary = ast::BinaryExpr::cast(element.as_node());
  if (!binary) {
    return std::nullopt;
  }
  std::optional<ast::BinaryParts> parts = binary->parts();
  if (!parts) {
    return std::nullopt;
  }
  const CstKind op = ast::element_kind(parts->op);
  // `|>` has a token kind of its own, while `%>%` shares `USER_OP` with operators such as `%in%`,
  // so its text must be compared too.
  if (op == CstKind::PIPE || (op == CstKind::USER_OP && parts->op.text() == "%>%")) {
    return parts;
  }
  return std::nullopt;
}

// Accepts both spellings of a stage: the bare name in `x %>% return` is a token, the call in `x
// %>% return()` a node. Each needs its own lookup, by token or by call node, to rule out a
// `return` that is not base R's.
bool is_base_return(CstElement rhs, const RuleContext &context) {
  if (const cst::CstToken token = rhs.as_token()) {
    return ast::element_kind(rhs) == CstKind::IDENT && token.text() == "return" &&
           linter::call_resolves_to_default_package(context.semantic(), context.provider(), token);
  }
  const CstNode call = rhs.as_node();
  if (ast::element_kind(call) != CstKind::CALL_EXPR) {
    return false;
  }
  const std::optional<std::string_view> name = ast::CallExpr::cast(call)->callee_name();
  // A callee without a plain name gives an empty optional, which compares unequal to `return`, so
  // the stage is rejected without a lookup.
  return name == "return" &&
         linter::node_resolves_to_default_package(context.semantic(), context.provider(), call);
}

} // namespace

// Pipes nest to the left: `a %>% f() %>% g()` is a pipe whose left operand is `a %>% f()`. A
// returned chain has at least one stage.
std::optional<PipeChain> pipe_chain(CstNode node) {
  std::optional<ast::BinaryParts> parts = pipe_parts(node);
  if (!parts) {
    return std::nullopt;
  }
  if (const CstNode parent = node.parent()) {
    // Just the left operand is turned away, because the parent's own chain will include it. A pipe
    // standing on the right of another is not part of that chain and must start its own.
    if (const std::optional<ast::BinaryParts> outer = pipe_parts(parent);
        outer && outer->lhs == CstElement(node)) {
      return std::nullopt;
    }
  }
  PipeChain chain;
  // Walks from the last stage to the first. For `x %>% sum() %>% return()` it pushes `return()`,
  // then `sum()`, and stops with `x` as the head.
  while (true) {
    const bool magrittr = ast::element_kind(parts->op) == CstKind::USER_OP;
    chain.stages.push_back({parts->rhs, parts->op, magrittr});
    const CstElement lhs = parts->lhs;
    // A parenthesised pipe on the left is no binary expression, so it ends the walk and becomes
    // the head as a whole.
    std::optional<ast::BinaryParts> inner = lhs.is_node() ? pipe_parts(lhs) : std::nullopt;
    if (!inner) {
      chain.head = lhs;
      break;
    }
    parts = inner;
  }
  // The stages were gathered right to left; one reversal at the end restores source order without
  // inserting at the front on each step.
  std::ranges::reverse(chain.stages);
  return chain;
}

namespace {

constexpr std::array kKinds{CstKind::BINARY_EXPR};
constexpr auto kExamples =
    std::to_array<RuleExample>({{"A `return()` stage does not exit the surrounding function:",
                                 "f <- function(x) {\n  x %>% sum() %>% return()\n  FALSE\n}\n"}});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Suspicious,
    .default_enabled = true,
    .kinds = kKinds,
    .reach = RuleReach::TopLevelExpressionAndNames,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports each `return()` call or bare `return` that is the right-hand
/// side of a `%>%` stage, looking at each pipe chain once, from its outermost
/// expression. Stages of `|>`, a `%>%` the file defines and a `return` it
/// defines are left alone. No fix.
class PipeReturnRule final : public Rule {
public:
  PipeReturnRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void PipeReturnRule::check_node(cst::CstElement element, const RuleContext &context,
                                Diagnostics &out) const {
  const CstNode node = element.as_node();
  if (!node) {
    return;
  }
  const std::optional<PipeChain> chain = pipe_chain(node);
  if (!chain) {
    return;
  }
  for (const PipeStage &stage : chain->stages) {
    // The flag is kept per stage, since one chain may mix `|>` and `%>%`; a native stage is passed
    // over and the rest are still examined.
    if (!stage.is_magrittr) {
      continue;
    }
    // A `%>%` the file binds itself is not magrittr's. Asked last: the
    // question scans the file's reads, and most stages are no `return`.
    const cst::TextSpan op = stage.op.span();
    if (!is_base_return(stage.rhs, context) ||
        linter::is_locally_bound_at(context.semantic(), op.start, op.end)) {
      continue;
    }
    // The loop goes on after a finding, so a chain with two `return()` stages gives two, each
    // covering its own stage and not the whole pipeline.
    out.push_back(make_diagnostic(kId, stage.rhs.span(),
                                  "`return` after `%>%` does not exit the surrounding function",
                                  "Wrap the pipeline in `return()`, or assign and return its "
                                  "result."));
  }
}

std::unique_ptr<Rule> make_pipe_return_rule() { return std::make_unique<PipeReturnRule>(); }

} // namespace orvex::linter::rules::suspicious
