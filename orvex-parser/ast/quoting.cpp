/*
 * Tells whether a piece of R code stands where it is captured instead of evaluated: in a formula,
 * in the arguments of a known quoting call, or in the arguments of a function that captures them
 * itself. `argument_capturing_functions` walks a tree once and returns the names of such
 * functions, sorted. `QuotedCode` then climbs from an element through its parents and asks
 * `opens_region` at each step. It looks names up in `capturing_` by binary search, so that list
 * must be sorted.
 */
#include "orvex-parser/ast/quoting.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "orvex-parser/ast/nodes.hpp"

namespace orvex::ast {

namespace {

struct QuotingEntry {
  std::string_view name;
  QuotingKind kind;
};

// Sorted by byte value, for the binary search; the static_assert keeps an
// edit from breaking the order silently.
constexpr auto kQuotingCalls = std::to_array<QuotingEntry>({
    {"alist", QuotingKind::Plain},
    {"bquote", QuotingKind::Bquote},
    {"expr", QuotingKind::Rlang},
    {"expression", QuotingKind::Plain},
    {"exprs", QuotingKind::Rlang},
    {"quo", QuotingKind::Rlang},
    {"quos", QuotingKind::Rlang},
    {"quote", QuotingKind::Plain},
    {"substitute", QuotingKind::Plain},
});

// Requires strict ascent, so a name entered twice also fails the build.
constexpr bool quoting_calls_ascend() {
  for (std::size_t i = 1; i < kQuotingCalls.size(); ++i) {
    if (!(kQuotingCalls[i - 1].name < kQuotingCalls[i].name)) {
      return false;
    }
  }
  return true;
}
static_assert(quoting_calls_ascend());

// `captures_arguments` runs a binary search here, so a new name must go in at its byte order
// place: `enquo0` sorts between `enquo` and `enquos`. `substitute` is in both tables, because it
// quotes its own argument and also marks the function around it as capturing.
constexpr auto kCapturingCalls = std::to_array<std::string_view>(
    {"deparse_arg", "enexpr", "enexprs", "enquo", "enquo0", "enquos", "enquos0", "ensym", "ensyms",
     "match.call", "substitute", "sys.call"});

bool is_token_of(CstElement element, CstKind kind) noexcept {
  return element && element.is_token() && element_kind(element) == kind;
}

bool is_trivia_element(CstElement element) noexcept {
  return element.is_token() && cst::is_trivia(element_kind(element));
}

// The name a definition is bound to: `f <- function(...) ...`.
std::optional<std::string_view> bound_name(CstNode function) {
  const std::optional<AssignmentExpr> assignment = AssignmentExpr::cast(function.parent());
  if (!assignment) {
    return std::nullopt;
  }
  const CstElement value = assignment->side(true);
  // The function has to be the value side of the assignment, which is checked by comparing spans.
  // In `f <- (function(x) x)` the parent is a parenthesis node, so no name is bound.
  if (!value.is_node() || value.as_node().span() != function.span()) {
    return std::nullopt;
  }
  return assignment->target_name();
}

} // namespace

std::optional<QuotingKind> quoting_call_kind(std::string_view name) noexcept {
  const auto found = std::ranges::lower_bound(kQuotingCalls, name, {}, &QuotingEntry::name);
  // `lower_bound` gives the first entry not less than `name`, so equality must still be tested:
  // `exp` lands on `expr`.
  if (found != kQuotingCalls.end() && found->name == name) {
    return found->kind;
  }
  return std::nullopt;
}

// The first child that is not trivia decides the result. Qualified calls give the name after the
// operator, so `rlang::expr(x)` gives `expr`; a `STRING` callee gives none, unlike in
// `CallExpr::callee_name`.
std::optional<std::string_view> call_function_name(CstNode call) noexcept {
  for (CstElement child : call.children()) {
    if (is_trivia_element(child)) {
      continue;
    }
    if (is_token_of(child, CstKind::IDENT)) {
      return child.as_token().text();
    }
    if (child.is_node() && element_kind(child) == CstKind::BINARY_EXPR) {
      bool after_operator = false;
      for (CstElement part : child.as_node().children()) {
        if (is_token_of(part, CstKind::COLON2) || is_token_of(part, CstKind::COLON3)) {
          after_operator = true;
        } else if (after_operator && is_token_of(part, CstKind::IDENT)) {
          return part.as_token().text();
        }
      }
    }
    return std::nullopt;
  }
  return std::nullopt;
}

bool is_formula(CstNode node) noexcept {
  if (!node) {
    return false;
  }
  const CstKind kind = element_kind(node);
  return (kind == CstKind::BINARY_EXPR || kind == CstKind::UNARY_EXPR) &&
         token_of_kind(node, CstKind::TILDE);
}

bool captures_arguments(std::string_view name) noexcept {
  return std::ranges::binary_search(kCapturingCalls, name);
}

std::vector<std::string_view> argument_capturing_functions(CstNode root) {
  struct OpenFunction {
    std::optional<std::string_view> name;
    bool captures = false;
  };
  std::vector<std::string_view> capturing;
  // Most files call none of the capturing functions: a look for their names
  // in the text spares them the walk.
  const std::string_view text = root.text();
  constexpr auto kStems = std::to_array<std::string_view>(
      {"substitute", "match.call", "sys.call", "enquo", "enexpr", "ensym", "deparse_arg"});
  // Each name in `kCapturingCalls` contains one of these stems, as `enquos0` contains `enquo`. A
  // name added there needs a stem here too, or a source that uses only that name returns early
  // with an empty list.
  if (std::ranges::none_of(kStems, [text](std::string_view stem) {
        return text.find(stem) != std::string_view::npos;
      })) {
    return capturing;
  }
  // Holds the functions the walk is currently inside, innermost last. A capturing call marks only
  // the innermost: in `f <- function(x) { g <- function(y) substitute(y) }`, `g` is reported and
  // `f` is not.
  std::vector<OpenFunction> open;
  for (const cst::WalkEvent event : root.preorder()) {
    if (!event.element.is_node()) {
      continue;
    }
    const CstNode node = event.element.as_node();
    const CstKind kind = element_kind(node);
    if (kind == CstKind::FUNCTION_EXPR) {
      if (event.kind == cst::WalkEvent::Kind::Enter) {
        // Functions without a name are pushed too, so that a capture inside one is not credited to
        // the function around it.
        open.push_back({bound_name(node), false});
      } else if (!open.empty()) {
        if (open.back().captures && open.back().name) {
          capturing.push_back(*open.back().name);
        }
        open.pop_back();
      }
      continue;
    }
    if (event.kind != cst::WalkEvent::Kind::Enter || kind != CstKind::CALL_EXPR || open.empty()) {
      continue;
    }
    const std::optional<std::string_view> name = CallExpr::cast(node)->callee_name();
    if (name && captures_arguments(*name)) {
      open.back().captures = true;
    }
  }
  // Sorting has to come first, because `unique` drops only adjacent duplicates; the order is also
  // what the binary search in `opens_region` needs.
  std::ranges::sort(capturing);
  capturing.erase(std::unique(capturing.begin(), capturing.end()), capturing.end());
  return capturing;
}

bool QuotedCode::opens_region(CstNode node) const noexcept {
  if (!node) {
    return false;
  }
  const CstKind kind = element_kind(node);
  if (kind == CstKind::BINARY_EXPR || kind == CstKind::UNARY_EXPR) {
    return is_formula(node);
  }
  // The region is the argument list, not the whole call, so in `quote(x)` the `x` is quoted and
  // the name `quote` is not.
  if (kind != CstKind::ARG_LIST) {
    return false;
  }
  const CstNode call = node.parent();
  if (!call || element_kind(call) != CstKind::CALL_EXPR) {
    return false;
  }
  if (const std::optional<std::string_view> name = call_function_name(call);
      name && quoting_call_kind(*name)) {
    return true;
  }
  if (capturing_.empty()) {
    return false;
  }
  const std::optional<std::string_view> plain = CallExpr::cast(call)->plain_callee_name();
  return plain && std::ranges::binary_search(capturing_, *plain);
}

bool QuotedCode::contains(CstElement element) const noexcept {
  // A node is tested itself, a token from its parent up, so a formula node counts as inside its
  // own region. For `a` in `quote(a + b)`, the climb passes the `+` expression and the argument,
  // then stops at the argument list.
  for (CstNode node = element.is_node() ? element.as_node() : element.as_token().parent(); node;
       node = node.parent()) {
    if (opens_region(node)) {
      return true;
    }
  }
  return false;
}

} // namespace orvex::ast
