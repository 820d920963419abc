#include "src/linter/rules/suspicious/for_loop_dup_index.hpp"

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

bool contains(cst::TextSpan outer, cst::TextSpan inner) noexcept {
  return outer.start <= inner.start && inner.end <= outer.end;
}

} // namespace

std::string_view ForLoopDupIndexRule::id() const noexcept { return kId; }

std::string_view ForLoopDupIndexRule::description() const noexcept { return kDescription; }

std::vector<RuleExample> ForLoopDupIndexRule::examples() const {
  return {{"The inner loop overwrites the outer loop's counter:",
           "for (i in 1:10) {\n  for (i in 1:5) {\n    print(i)\n  }\n}\n"}};
}

std::vector<cst::CstKind> ForLoopDupIndexRule::node_kinds() const {
  return {cst::CstKind::FOR_EXPR};
}

void ForLoopDupIndexRule::check_node(cst::CstElement element, const RuleContext & /*context*/,
                                     Diagnostics &out) const {
  const cst::CstNode inner = element.as_node();
  const std::optional<matchers::ForIndexAndSequence> header =
      matchers::for_index_and_sequence(inner);
  if (!header) {
    return;
  }
  const std::string_view index = header->index.text();
  for (cst::CstNode node = inner.parent(); node; node = node.parent()) {
    const cst::CstKind kind = node.kind();
    if (kind == cst::CstKind::FUNCTION_EXPR) {
      return;
    }
    if (kind != cst::CstKind::FOR_EXPR) {
      continue;
    }
    const cst::CstElement body = ast::ForExpr::cast(node)->body();
    if (!body || !contains(body.span(), inner.span())) {
      continue;
    }
    const std::optional<matchers::ForIndexAndSequence> outer =
        matchers::for_index_and_sequence(node);
    if (outer && outer->index.text() == index) {
      const std::string name(index);
      out.push_back(make_diagnostic(
          kId, cst::TextSpan{header->index.span().start, header->sequence.end},
          "loop index `" + name + "` is already the index of an enclosing `for` loop",
          "Rename this loop index so it does not overwrite the enclosing loop's `" + name + "`."));
      return;
    }
  }
}

std::unique_ptr<Rule> make_for_loop_dup_index_rule() {
  return std::make_unique<ForLoopDupIndexRule>();
}

} // namespace orvex::linter::rules::suspicious
