#include "src/linter/rules/correctness/vector_logic.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "orvex-parser/ast/control_flow.hpp"
#include "orvex-parser/ast/nodes.hpp"

namespace orvex::linter::rules::correctness {

namespace {

using cst::CstElement;
using cst::CstKind;
using cst::CstNode;
using cst::CstToken;

constexpr std::string_view kId = "vector-logic";

constexpr std::string_view kDescription =
    R"(Flag the vectorized `&`/`|` used directly in an `if`/`while` condition, where the scalar `&&`/`||` is meant.

A condition needs a single `TRUE` or `FALSE`. The vectorized operators combine whole vectors element by element, and R looks only at the first element of the result; since R 4.2 a condition longer than one is an error. `&&` and `||` work on single values and short-circuit: the right side is not evaluated when the left side decides.

Only operators that make up the condition itself are flagged, reached through parentheses, `!` and other `&`, `|`, `&&` and `||`. Operators inside a function call (`if (any(a | b))`), a subset (`if (x[a & b])`) or a comparison are left alone.

The fix doubles the operator.
)";

// The first node among the condition's elements; tokens (a bare name) and
// roxygen lines are passed over.
template <typename Slice> CstNode condition_root(const Slice &elements) noexcept {
  for (const CstElement element : elements) {
    if (element.is_node() && !ast::is_skipped(element)) {
      return element.as_node();
    }
  }
  return {};
}

// The `&` and `|` tokens of the condition, each operator before those of
// its left operand and those before those of its right operand. The walk
// keeps its own stack: `a | b | ...` nests one node per link, and a chain
// can be 100,000 links deep.
std::vector<CstToken> vectorised_operators(CstNode root) {
  std::vector<CstToken> found;
  std::vector<CstNode> pending{root};
  const auto visit_child_nodes = [&pending](CstNode node) {
    // Pushed last first, so that they are visited in source order.
    const std::size_t first = pending.size();
    for (const CstElement child : node.children()) {
      if (child.is_node()) {
        pending.push_back(child.as_node());
      }
    }
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
  };
  while (!pending.empty()) {
    const CstNode node = pending.back();
    pending.pop_back();
    switch (ast::element_kind(node)) {
    case CstKind::PAREN_EXPR:
      visit_child_nodes(node);
      break;
    case CstKind::UNARY_EXPR:
      if (ast::UnaryExpr::cast(node)->op_kind() == CstKind::BANG) {
        visit_child_nodes(node);
      }
      break;
    case CstKind::BINARY_EXPR: {
      const std::optional<ast::BinaryParts> parts = ast::BinaryExpr::cast(node)->parts();
      if (!parts) {
        break;
      }
      const CstKind op = ast::element_kind(parts->op);
      if (op == CstKind::AND || op == CstKind::OR) {
        found.push_back(parts->op);
      }
      if (op == CstKind::AND || op == CstKind::OR || op == CstKind::AND2 || op == CstKind::OR2) {
        if (parts->rhs.is_node()) {
          pending.push_back(parts->rhs.as_node());
        }
        if (parts->lhs.is_node()) {
          pending.push_back(parts->lhs.as_node());
        }
      }
      break;
    }
    default:
      // Calls, subsets, comparisons and every other node end the descent.
      break;
    }
  }
  return found;
}

} // namespace

std::string_view VectorLogicRule::id() const noexcept { return kId; }

std::string_view VectorLogicRule::description() const noexcept { return kDescription; }

std::vector<RuleExample> VectorLogicRule::examples() const {
  return {{"Vectorized `&` in an `if` condition:", "if (a & b) {\n  go()\n}\n"}};
}

std::vector<cst::CstKind> VectorLogicRule::node_kinds() const {
  return {CstKind::IF_EXPR, CstKind::WHILE_EXPR};
}

void VectorLogicRule::check_node(cst::CstElement element, const RuleContext & /*context*/,
                                 Diagnostics &out) const {
  const CstNode node = element.as_node();
  CstNode root;
  if (const std::optional<ast::IfExpr> expr = ast::IfExpr::cast(node)) {
    if (const std::optional<ast::ElementSlice> condition = expr->condition_elements()) {
      root = condition_root(*condition);
    }
  } else if (const std::optional<ast::WhileExpr> loop = ast::WhileExpr::cast(node)) {
    if (const std::optional<ast::SignificantSlice> condition = loop->condition_elements()) {
      root = condition_root(*condition);
    }
  }
  if (!root) {
    return;
  }
  for (const CstToken op : vectorised_operators(root)) {
    const std::string single(op.text());
    const std::string doubled = single + single;
    out.push_back(make_diagnostic(kId, op.span(),
                                  "`" + single + "` in a condition; use `" + doubled + "`",
                                  "Use the scalar `" + doubled + "` in an `if`/`while` condition.",
                                  Fix::safe(op.span().start, op.span().end, doubled,
                                            "Replace `" + single + "` with `" + doubled + "`")));
  }
}

std::unique_ptr<Rule> make_vector_logic_rule() { return std::make_unique<VectorLogicRule>(); }

} // namespace orvex::linter::rules::correctness
