// `for-loop-dup-index`: a nested `for` loop that reuses the index name of an
// enclosing `for` loop.
#include "src/linter/rule.hpp"

#include <array>
#include <optional>
#include <string>

#include "orvex-parser/ast/control_flow.hpp"
#include "src/linter/rules/matchers/matchers.hpp"

namespace orvex::linter::rules::suspicious {

namespace {

constexpr std::string_view kId = "for-loop-dup-index";

constexpr std::string_view kDescription =
    R"(Flag a nested `for` loop that reuses the index variable of an enclosing `for` loop.

A loop introduces no scope in R: the inner loop does not shadow the outer index, it overwrites it, so any read of the name later in the outer body sees the inner loop's last value instead of the outer loop's current one.

A loop nested inside a function defined in the outer body is not flagged, since the function runs in its own frame. Neither is a loop that merely follows another with the same index, nor one that stands in an outer loop's header rather than its body.

There is no fix, since the repair is a new index name.
)";

// Both ends are inclusive, so a span contains itself. That covers a body without braces: in `for
// (i in a) for (i in b) f(i)` the inner loop is the whole body of the outer one, and the two spans
// are equal.
bool contains(cst::TextSpan outer, cst::TextSpan inner) noexcept {
  return outer.start <= inner.start && inner.end <= outer.end;
}

constexpr std::array kKinds{cst::CstKind::FOR_EXPR};
constexpr auto kExamples =
    std::to_array<RuleExample>({{"The inner loop overwrites the outer loop's counter:",
                                 "for (i in 1:10) {\n  for (i in 1:5) {\n    print(i)\n  }\n}\n"}});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Suspicious,
    .default_enabled = true,
    .kinds = kKinds,
    .reach = RuleReach::TopLevelExpression,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports `index in sequence` of a loop that stands in the body of an
/// enclosing loop with the same index name, the nearest such loop counting;
/// a function literal between the two ends the search (its body runs in its
/// own frame). No fix.
class ForLoopDupIndexRule final : public Rule {
public:
  // Hands the rule's id, kinds and texts to the base class, which leaves `check_node` as the one
  // method to override here.
  ForLoopDupIndexRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

// Looks outward from the inner loop instead of downward from the outer one, so a loop is compared
// with its own ancestors and a preceding sibling loop with the same index is not met.
void ForLoopDupIndexRule::check_node(cst::CstElement element, const RuleContext & /*context*/,
                                     Diagnostics &out) const {
  const cst::CstNode inner = element.as_node();
  const std::optional<matchers::ForIndexAndSequence> header =
      matchers::for_index_and_sequence(inner);
  if (!header) {
    return;
  }
  const std::string_view index = header->index.text();
  // Starting at the parent keeps the loop from matching itself. The walk goes from the nearest
  // ancestor to the root, and this order makes the nearest loop with the name the one that
  // decides.
  for (cst::CstNode node = inner.parent(); node; node = node.parent()) {
    const cst::CstKind kind = node.kind();
    // This test has to come while climbing, before any loop further out is seen: in `for (i in a)
    // { g <- function() for (i in b) i }` the literal is reached first and the outer `i` is not
    // compared.
    if (kind == cst::CstKind::FUNCTION_EXPR) {
      return;
    }
    if (kind != cst::CstKind::FOR_EXPR) {
      continue;
    }
    const cst::CstElement body = ast::ForExpr::cast(node)->body();
    // An enclosing loop that holds this one in its sequence is skipped, but the search goes on,
    // since a loop further out may still hold both in its body.
    if (!body || !contains(body.span(), inner.span())) {
      continue;
    }
    const std::optional<matchers::ForIndexAndSequence> outer =
        matchers::for_index_and_sequence(node);
    // A different index does not end the search: with loops over `i`, `j` and `i` nested in that
    // order, the innermost passes the `j` loop and matches the outermost.
    if (outer && outer->index.text() == index) {
      const std::string name(index);
      // The span runs from the index to the end of the sequence, leaving out the body. For the
      // inner loop of the example above it covers `i in 1:5`.
      out.push_back(make_diagnostic(
          kId, cst::TextSpan{header->index.span().start, header->sequence.end},
          "loop index `" + name + "` is already the index of an enclosing `for` loop",
          "Rename this loop index so it does not overwrite the enclosing loop's `" + name + "`."));
      // Stopping at the first match gives one finding per loop: of three nested loops over `i`,
      // the middle and the innermost are reported once each.
      return;
    }
  }
}

std::unique_ptr<Rule> make_for_loop_dup_index_rule() {
  return std::make_unique<ForLoopDupIndexRule>();
}

} // namespace orvex::linter::rules::suspicious
