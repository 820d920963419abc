// `vector-logic`: the vectorised `&` or `|` in an `if` or `while` condition.
#include "src/linter/rule.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "orvex-parser/ast/control_flow.hpp"
#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/ast/tokens.hpp"
#include "src/linter/rule_queries.hpp"
#include "src/linter/rules/matchers/matchers.hpp"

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

The fix doubles the operator, and it can change what the code does, so it is offered with care. `&&` does not evaluate its right side when the left side is `FALSE`: in `if ((mj <- missing(j)) & (mi <- missing(i)))` the assignment to `mi` would be skipped and a later read of `mi` fail, so an operator whose right operand assigns is not flagged at all, and neither is one with an operand that makes a raw vector (`if (flags & as.raw(8))`), where `&` and `|` test bits and `&&` is an error, and an operand that calls a function not known to be free of side effects gets no fix. `&&` also refuses operands longer than one (an error since R 4.3) where `&` combined them, so the fix is Safe only when both operands are known to be single logical values or numbers (a number, `TRUE`, `NA`, `missing(x)`, `is.null(x)`, `length(x) == 0`, ...) and the right one reads no variable, and Unsafe otherwise. `NA_character_` is a single value but a string, which `|` refuses and `||` may never look at; and `length(x)`, `NROW(x)`, `any(x)` or `is.numeric(x)` count as single values only where the project defines no method they dispatch to (`length.cls <- function(x) c(1L, 2L)`, `setMethod("length", ...)`), since a method may return anything. Reading is an effect that `&&` may skip: forcing a parameter runs the caller's expression, and a name that is not bound is an error, so `missing(x) | is.null(x)` fails where `missing(x) || is.null(x)` is `TRUE`.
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

// What the fix needs to know of an operand: whether evaluating it can do
// nothing but compute a value, and whether that value is one element long.
struct OperandFacts {
  bool pure = false;
  bool scalar = false;
  /// Reads a variable: forcing a parameter's promise runs the caller's
  /// code, and a name that is not bound is an error. `&&` skips both where
  /// its left side decides, so a right operand that reads is no Safe fix.
  bool reads = false;
};

// Base functions that only compute a value from their arguments.
constexpr std::array<std::string_view, 41> kPureFunctions = {
    "NCOL",       "NROW",      "abs",          "all",           "any",         "c",
    "class",      "endsWith",  "identical",    "inherits",      "interactive", "is.array",
    "is.atomic",  "is.call",   "is.character", "is.data.frame", "is.double",   "is.environment",
    "is.factor",  "is.finite", "is.function",  "is.infinite",   "is.integer",  "is.list",
    "is.logical", "is.matrix", "is.na",        "is.name",       "is.nan",      "is.null",
    "is.numeric", "is.symbol", "is.vector",    "isFALSE",       "isTRUE",      "length",
    "missing",    "nargs",     "nchar",        "nzchar",        "startsWith",
};

// Those of them whose value is always one element long, whatever the
// arguments (`is.na(x)` and `nchar(x)` are as long as `x`; `inherits(x, w,
// which = TRUE)` is as long as `w`, so `inherits` is not here).
constexpr std::array<std::string_view, 28> kScalarFunctions = {
    "NCOL",           "NROW",      "all",         "any",          "identical",     "interactive",
    "is.array",       "is.atomic", "is.call",     "is.character", "is.data.frame", "is.double",
    "is.environment", "is.factor", "is.function", "is.integer",   "is.list",       "is.logical",
    "is.matrix",      "is.name",   "is.null",     "is.numeric",   "is.symbol",     "is.vector",
    "isFALSE",        "isTRUE",    "length",      "missing",
};

// The generics a scalar function dispatches to, by R's own code: where the
// project defines a method for one of them, the value may be anything
// (`length.pair <- function(x) c(1L, 2L)` makes `length(x) == 0` two values).
struct DispatchedGenerics {
  std::string_view function;
  std::array<std::string_view, 2> generics;
};
constexpr std::array<DispatchedGenerics, 8> kDispatchedGenerics{{
    {"length", {"length", ""}},
    {"NROW", {"dim", "length"}},
    {"NCOL", {"dim", ""}},
    {"all", {"all", "Summary"}},
    {"any", {"any", "Summary"}},
    {"is.numeric", {"is.numeric", ""}},
    {"is.matrix", {"is.matrix", ""}},
    {"is.array", {"is.array", ""}},
}};

bool reaches_project_method(std::string_view function, const RuleContext &context) {
  if (context.may_define_method(function)) {
    return true;
  }
  for (const DispatchedGenerics &entry : kDispatchedGenerics) {
    if (entry.function == function) {
      return std::ranges::any_of(entry.generics, [&](std::string_view generic) {
        return !generic.empty() && context.may_define_method(generic);
      });
    }
  }
  return false;
}

template <std::size_t N>
bool is_listed(const std::array<std::string_view, N> &names, std::string_view name) noexcept {
  return std::ranges::find(names, name) != names.end();
}

bool is_comparison_or_arithmetic(CstKind op) noexcept {
  switch (op) {
  case CstKind::EQUAL2:
  case CstKind::NOT_EQUAL:
  case CstKind::LESS_THAN:
  case CstKind::LESS_THAN_OR_EQUAL:
  case CstKind::GREATER_THAN:
  case CstKind::GREATER_THAN_OR_EQUAL:
  case CstKind::PLUS:
  case CstKind::MINUS:
  case CstKind::STAR:
  case CstKind::SLASH:
    return true;
  default:
    return false;
  }
}

// The facts of every node below and at `root`, computed once bottom up (a
// condition `a | b | ...` nests one node per link, so facts asked of each
// operand separately would cost the square of the chain's length). The walk
// is the tree's stackless preorder; a node's facts are settled when it is
// left, after all of its children.
class OperandFactsTable {
public:
  OperandFactsTable(CstNode root, const RuleContext &context) {
    for (const cst::WalkEvent event : root.preorder()) {
      if (event.kind == cst::WalkEvent::Kind::Leave) {
        facts_[event.element.as_node().id()] = node_facts(event.element.as_node(), context);
      }
    }
  }

  [[nodiscard]] OperandFacts of(CstElement element) const {
    if (element.is_token()) {
      return token_facts(element.as_token());
    }
    if (const auto found = facts_.find(element.as_node().id()); found != facts_.end()) {
      return found->second;
    }
    return {};
  }

private:
  static OperandFacts token_facts(CstToken token) noexcept {
    switch (ast::element_kind(CstElement(token))) {
    case CstKind::INT:
    case CstKind::FLOAT:
      return {true, true, false};
    case CstKind::IDENT: {
      // Reading a name computes nothing, but its length is unknown unless
      // it spells a constant (`T` and `F` are ordinary, rebindable names).
      // `NA_character_` is one value but no logical one: `TRUE || NA_character_`
      // is `TRUE` where `|` refuses the string.
      const std::optional<ast::RConstant> constant = ast::constant_kind(CstElement(token));
      const bool scalar = constant && *constant != ast::RConstant::Null &&
                          *constant != ast::RConstant::T && *constant != ast::RConstant::F &&
                          *constant != ast::RConstant::NaCharacter;
      return {true, scalar, !constant};
    }
    default:
      return {false, false};
    }
  }

  // Facts of the significant children: pure when all are, reading when
  // one reads (a name token among them is read), scalar unused.
  [[nodiscard]] OperandFacts children_facts(CstNode node) const {
    OperandFacts all{true, false, false};
    for (const CstElement child : node.children()) {
      if (ast::is_skipped(child)) {
        continue;
      }
      if (child.is_token()) {
        all.reads = all.reads || (ast::element_kind(child) == CstKind::IDENT &&
                                  token_facts(child.as_token()).reads);
        continue;
      }
      const OperandFacts facts = of(child);
      all.pure = all.pure && facts.pure;
      all.reads = all.reads || facts.reads;
    }
    return all;
  }

  [[nodiscard]] OperandFacts node_facts(CstNode node, const RuleContext &context) const {
    switch (ast::element_kind(node)) {
    case CstKind::PAREN_EXPR: {
      const CstElement inner = ast::ParenExpr::cast(node)->inner();
      return inner ? of(inner) : OperandFacts{};
    }
    case CstKind::UNARY_EXPR: {
      const std::optional<ast::UnaryExpr> unary = ast::UnaryExpr::cast(node);
      const CstElement operand = unary->operand();
      const std::optional<CstKind> op = unary->op_kind();
      if (!operand || (op != CstKind::BANG && op != CstKind::MINUS && op != CstKind::PLUS)) {
        return {};
      }
      return of(operand);
    }
    case CstKind::BINARY_EXPR: {
      const std::optional<ast::BinaryParts> parts = ast::BinaryExpr::cast(node)->parts();
      if (!parts || !parts->lhs || !parts->rhs) {
        return {};
      }
      const CstKind op = ast::element_kind(CstElement(parts->op));
      const OperandFacts lhs = of(parts->lhs);
      const OperandFacts rhs = of(parts->rhs);
      const bool pure = lhs.pure && rhs.pure;
      const bool reads = lhs.reads || rhs.reads;
      if (op == CstKind::AND2 || op == CstKind::OR2) {
        return {pure, true, reads};
      }
      if (op == CstKind::AND || op == CstKind::OR || is_comparison_or_arithmetic(op)) {
        return {pure, lhs.scalar && rhs.scalar, reads};
      }
      if (op == CstKind::DOLLAR || op == CstKind::AT) {
        return {lhs.pure, false, lhs.reads};
      }
      // Assignments, formulas, `%op%` (any function), `::` and the rest.
      return {};
    }
    case CstKind::ARG: {
      // The argument's name is no read; its value is.
      const CstElement value = ast::Arg::cast(node)->value();
      return value ? OperandFacts{of(value).pure, false, of(value).reads}
                   : OperandFacts{true, false, false};
    }
    case CstKind::SUBSET_EXPR:
    case CstKind::ARG_LIST:
      return children_facts(node);
    case CstKind::CALL_EXPR: {
      const std::optional<ast::CallExpr> call = ast::CallExpr::cast(node);
      const std::optional<std::string_view> name = call->callee_name();
      if (!name || !is_listed(kPureFunctions, *name) ||
          !linter::node_resolves_to_default_package(context.semantic(), context.provider(), node)) {
        return {};
      }
      OperandFacts args{true, false, false};
      if (const CstNode list = call->arg_list()) {
        args = of(list);
      }
      return {args.pure,
              args.pure && is_listed(kScalarFunctions, *name) &&
                  !reaches_project_method(*name, context),
              args.reads};
    }
    default:
      return {};
    }
  }

  std::unordered_map<cst::NodeId, OperandFacts> facts_;
};

// True when evaluating `element` assigns a name: an assignment or an
// `assign()` call outside the functions it defines.
bool assigns(CstElement element) {
  return matchers::any_node_outside_functions(element, [](CstNode node, CstKind kind) {
    if (kind == CstKind::ASSIGNMENT_EXPR) {
      return true;
    }
    if (kind != CstKind::CALL_EXPR) {
      return false;
    }
    const std::optional<std::string_view> name = ast::CallExpr::cast(node)->callee_name();
    return name == "assign" || name == "delayedAssign";
  });
}

// True when `element` (inside any parentheses) is a call that makes a raw
// vector. On raw operands `&` and `|` are bitwise, and the test of a flag
// (`if (flags & as.raw(8))`) is meant; `&&` refuses raw values.
bool is_raw_operand(CstElement element) {
  static constexpr auto kRawMakers =
      std::to_array<std::string_view>({"as.raw", "charToRaw", "packBits", "raw", "rawShift"});
  while (element && element.is_node() && ast::element_kind(element) == CstKind::PAREN_EXPR) {
    element = ast::ParenExpr::cast(element.as_node())->inner();
  }
  if (!element || !element.is_node()) {
    return false;
  }
  const std::optional<ast::CallExpr> call = ast::CallExpr::cast(element.as_node());
  const std::optional<std::string_view> name = call ? call->callee_name() : std::nullopt;
  return name && std::ranges::find(kRawMakers, *name) != kRawMakers.end();
}

constexpr std::array kKinds{CstKind::IF_EXPR, CstKind::WHILE_EXPR};
constexpr auto kExamples = std::to_array<RuleExample>(
    {{"Vectorized `&` in an `if` condition:", "if (a & b) {\n  go()\n}\n"}});

// `&&` and `||` take one logical value or one number on each side, as `&`
// and `|` would combine them.
constexpr std::array kHoldsFor{OperandKind::LogicalScalar, OperandKind::NumericScalar};
constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Correctness,
    .default_enabled = true,
    .kinds = kKinds,
    .fixes = kSafeAndUnsafeFixes,
    .holds_for = kHoldsFor,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports each `&` or `|` that belongs to the condition of an `if` or
/// `while` itself, reached through parentheses, `!` and the other logical
/// operators only, with a safe fix that doubles it. An operator inside a
/// call, a subset or a comparison (`if (any(a | b))`, `if (x[a & b])`,
/// `if ((a == b) == (c & d))`) is left alone.
class VectorLogicRule final : public Rule {
public:
  VectorLogicRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void VectorLogicRule::check_node(cst::CstElement element, const RuleContext &context,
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
  const std::vector<CstToken> operators = vectorised_operators(root);
  if (operators.empty()) {
    return;
  }
  const OperandFactsTable table(root, context);
  for (const CstToken op : operators) {
    const std::string single(op.text());
    const std::string doubled = single + single;
    const std::optional<ast::BinaryParts> parts = ast::BinaryExpr::cast(op.parent())->parts();
    // `&&` would skip an assignment on its right, and a later read of that
    // name would fail: the advice to double the operator would be wrong.
    if (assigns(parts->rhs) || is_raw_operand(parts->lhs) || is_raw_operand(parts->rhs)) {
      continue;
    }
    const OperandFacts lhs = table.of(parts->lhs);
    const OperandFacts rhs = table.of(parts->rhs);
    std::optional<Fix> fix;
    if (lhs.pure && rhs.pure) {
      const std::string description = "Replace `" + single + "` with `" + doubled + "`";
      fix = lhs.scalar && rhs.scalar && !rhs.reads
                ? Fix::safe(op.span().start, op.span().end, doubled, description)
                : Fix::unsafe_edit(op.span().start, op.span().end, doubled, description);
    }
    out.push_back(make_diagnostic(
        kId, op.span(), "`" + single + "` in a condition; use `" + doubled + "`",
        "Use the scalar `" + doubled + "` in an `if`/`while` condition.", std::move(fix)));
  }
}

std::unique_ptr<Rule> make_vector_logic_rule() { return std::make_unique<VectorLogicRule>(); }

} // namespace orvex::linter::rules::correctness
