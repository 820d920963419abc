// The small tree queries the lint rules share: recognising a call by its
// callee name and reading its arguments, recognising literals and
// comparisons with a named constant, reading an element's text, deciding
// whether a rewrite would need parentheses or lose a comment, and which text
// to delete when a statement goes.
//
// Every matcher is a pure function of the tree and its arguments; none reads
// a rule's context. Whether a callee means base R is a question for the
// semantic model, asked after a matcher has matched. None of them recurses:
// chains of parentheses are followed with loops and subtrees are walked with
// the tree's stackless preorder, so an operator chain 100,000 links deep
// costs no stack.
#pragma once

#include <array>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-parser/ast/elements.hpp"
#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/cst/kind.hpp"
#include "orvex-parser/cst/text_span.hpp"
#include "orvex-parser/cst/tree.hpp"

namespace orvex::linter::rules::matchers {

using cst::CstElement;
using cst::CstKind;
using cst::CstNode;
using cst::CstToken;
using cst::TextSpan;

// ------------------------------------------------------------------- calls

/// The call itself when `node` is a `CALL_EXPR` whose callee is named `name`;
/// a null node otherwise. The callee name is that of `ast::CallExpr`: an
/// `IDENT` as written, a quoted `STRING` without its quotes, or the name
/// after `::` or `:::` (the package is not looked at, so `base::grepl(x)`
/// and `stats::grepl(x)` both match "grepl"). A `$` or `@` access, a
/// parenthesised or called callee has no name and matches nothing.
CstNode match_named_call(CstNode node, std::string_view name) noexcept;

/// One argument of a call, in source order.
struct CallArgument {
  /// The value: the first significant element after `=`, or, without `=`,
  /// the argument's first significant element. Null for an argument written
  /// without one (the second of `f(x, )`, or `f(a = )`).
  CstElement value;
  /// The name before `=`, a quoted name without its quotes; none when the
  /// argument is unnamed. A view into the tree's source.
  std::optional<std::string_view> name;
  /// The `IDENT` or `STRING` token of the name; null when unnamed.
  CstToken name_token;
};

/// The arguments of a `CALL_EXPR`, one per `ARG` of its argument list, in
/// order; empty for a call without arguments or for any other node.
std::vector<CallArgument> collect_call_arguments(CstNode call);

/// The value of the first argument named exactly `name`, byte for byte.
/// That first argument decides: when it has no value (`f(x = )`) the result
/// is null even if a later one has. Null when no argument has the name.
CstElement named_argument_value(CstNode call, std::string_view name);

/// The value of the call's only argument with a value, when that argument
/// is unnamed: `f(x)` and `f(x, )` give `x`; `f(x = 1)`, `f(x, y)` and
/// `f()` give null.
CstElement sole_positional_argument(CstNode call);

/// The name token of an argument, for a rule that wants only the names.
inline CstToken argument_name_token(const CallArgument &argument) noexcept {
  return argument.name_token;
}

// ----------------------------------------------------------------- literals

/// A quoted string literal split into its quote and its contents.
struct StringLiteral {
  /// `"` or `'`.
  char quote = '"';
  /// The text between the quotes, escape sequences left as written.
  std::string_view contents;
};

/// The quote and contents of a `STRING` token of at least two bytes that
/// starts and ends with the same `"` or `'`; none for a raw string, a
/// backquoted name and anything that is not a `STRING` token.
std::optional<StringLiteral> string_literal_value(CstElement element) noexcept;

/// The element's source text, copied; empty for a null element.
std::string element_text(CstElement element);

/// True when `pattern` holds none of the regular-expression metacharacters
/// `$ ( ) * + . ? [ \ ] ^ { | }`, so that it matches only itself; the empty
/// pattern is fixed.
bool is_fixed_pattern(std::string_view pattern) noexcept;

// The constant tests accept only an `IDENT` token spelling the constant: a
// node, a `STRING` such as `"NA"`, `T`, `F` and `(NA)` are no constants.

/// `NA`, `NA_real_`, `NA_integer_`, `NA_complex_` or `NA_character_`.
bool is_na_constant(CstElement element) noexcept;
/// `NaN`.
bool is_nan_constant(CstElement element) noexcept;
/// `NULL`.
bool is_null_constant(CstElement element) noexcept;
/// `TRUE`.
bool is_true_constant(CstElement element) noexcept;
/// `FALSE`.
bool is_false_constant(CstElement element) noexcept;

/// True for an element that never needs parentheses as an operand: an
/// `IDENT`, `INT`, `FLOAT`, `STRING` or `COMPLEX` token, or a `PAREN_EXPR`,
/// `CALL_EXPR`, `SUBSET_EXPR` or `SUBSET2_EXPR` node.
bool is_primary_expression(CstElement element) noexcept;

/// True when `element` yields a logical vector whatever its operands hold: a
/// comparison, a `!` negation, `&&` or `||`, in parentheses or not. Methods
/// of the comparison operators are taken to return logical values, as R's
/// own do; a call never counts, since any function may be rebound.
bool is_logical_by_construction(CstElement element) noexcept;

/// True when `element` is `TRUE`, `FALSE` or `NA` whatever its operands
/// hold: `&&` or `||` (which no class can redefine), or a `!` of one, in
/// parentheses or not. A comparison or a `!` of anything else may dispatch
/// to a method of its operand's class and return another type (a raw
/// vector from `!`, a matrix object of a package from `>`). The operators'
/// own bindings are the caller's to check (`plain_logical_operators`).
bool is_plain_logical_by_construction(CstElement element) noexcept;

/// The operators a plain logical by construction may stand on: `&&`, `||`
/// and `!`.
inline constexpr std::array<std::string_view, 3> plain_logical_operators{"&&", "||", "!"};

// ------------------------------------------------------------- comparisons

/// `==`, `!=`, `<`, `<=`, `>` or `>=`.
bool is_comparison_operator(CstKind op) noexcept;

/// The operator of a comparison with a constant.
enum class ComparisonOp : std::uint8_t {
  Equal,    // `==`
  NotEqual, // `!=`
  In,       // `%in%`
};

/// A comparison one of whose operands is a named constant.
struct ConstantComparison {
  /// The operand that is not the constant.
  CstElement other;
  ComparisonOp op = ComparisonOp::Equal;
  /// True for `x == NA`, false for `NA == x`.
  bool constant_on_right = true;
};

/// The operands and operator of a `BINARY_EXPR` whose operator is `==`,
/// `!=` or the user operator `%in%` (exactly; `%IN%` is another operator);
/// none for every other element. The building block of
/// `comparison_with_constant`.
struct ComparisonParts {
  CstElement lhs;
  ComparisonOp op = ComparisonOp::Equal;
  CstElement rhs;
};
std::optional<ComparisonParts> comparison_parts(CstElement element) noexcept;

/// A comparison of something with a constant that `is_constant` (one of the
/// tests above, or any predicate of an element) recognises. When the test
/// accepts both operands (`NA == NA`) or neither (`x == y`) the result is
/// none.
template <typename ConstantTest>
std::optional<ConstantComparison> comparison_with_constant(CstElement element,
                                                           ConstantTest &&is_constant) {
  const std::optional<ComparisonParts> parts = comparison_parts(element);
  if (!parts) {
    return std::nullopt;
  }
  const bool left = is_constant(parts->lhs);
  const bool right = is_constant(parts->rhs);
  if (left == right) {
    return std::nullopt;
  }
  return ConstantComparison{left ? parts->rhs : parts->lhs, parts->op, right};
}

/// What comparing a count, which is never negative, with 0 or 1 tests.
enum class CountTestSense : std::uint8_t { IsZero, IsNonZero };

/// The sense of comparing a count with `literal` by the operator of kind
/// `op`, the literal standing on the right when `literal_on_right` holds.
/// The literal must be an `INT` or `FLOAT` token reading exactly `0`, `1`,
/// `0L` or `1L`. Recognised: `x == 0` and `x <= 0`, `x < 1` (zero);
/// `x != 0`, `x > 0`, `x >= 1` (non-zero), and the mirrored forms `0 == x`,
/// `0 >= x`, `1 > x` (zero), `0 != x`, `0 < x`, `1 <= x` (non-zero). Any
/// other literal or operator (`x > 1`, `x >= 0`) gives none.
std::optional<CountTestSense> count_test_sense(CstKind op, CstElement literal,
                                               bool literal_on_right) noexcept;

// ------------------------------------------------------------ replacements

/// True when a `!` expression or a comparison can stand in place of
/// `element` without parentheses: it has no parent; or its parent is the
/// `ROOT`, an assignment, parentheses, an `if`, `for`, `while` or `repeat`,
/// a block or an argument; or a binary operator binding more loosely than
/// `!` and the comparisons (`~`, `|`, `||`, `&`, `&&`); or a `!`. False
/// inside any other operator (`-x`, `x$y`, `x + y`), a call, an argument
/// list, a subset or a function definition.
bool replacement_needs_no_parens(CstElement element) noexcept;

/// True when `element` is a `!` expression that is part of a run of two or
/// more `!` (`!!x`, `!!!xs`, `! !x`): in quasiquoted code (`rlang::expr()`,
/// the arguments of a data-masking verb) such a run injects or splices its
/// operand, so it is no negation to simplify: `rlang::expr(!!x == 1)` puts
/// the value of `x` in the expression, while `rlang::expr(x == 1)` keeps the
/// name. False for a single `!` and for anything that is not a `!`.
bool is_bang_run(CstElement element) noexcept;

/// True when `node` is a `BLOCK_EXPR` or the `ROOT`: a parent whose
/// expression children are statements of their own.
bool is_statement_parent(CstNode node) noexcept;

/// The bytes to delete so that the statement at [start, end) of `text`
/// disappears with its line: the blanks before it on its line, the blanks
/// after it and one line end (`\n` or `\r\n`, not a lone `\r`), then every
/// following line that holds only blanks. When that reaches the end of the
/// text, the white space before the statement goes too, back to just after
/// the last line end that follows other text, so that the text still ends
/// with the previous statement's line end; a statement preceded only by
/// white space takes the text from offset 0.
TextSpan statement_removal_range(std::string_view text, std::uint32_t start,
                                 std::uint32_t end) noexcept;

/// The end of `statement` together with the `;` that separates it from the
/// next statement, when one follows it on the same line (blanks between):
/// deleting `browser(); x` up to here leaves `x`, not `; x`, which R
/// refuses. Otherwise the statement's own end.
std::uint32_t statement_end_with_separator(cst::CstNode statement) noexcept;

// -------------------------------------------------------------- evaluation

/// True when `match` holds for a node that evaluating `element` may reach:
/// a node of it outside the functions it defines, whose bodies and default
/// values a definition does not run. `element` itself counts; a token
/// reaches nothing.
template <typename Match> bool any_node_outside_functions(CstElement element, Match &&match) {
  if (!element || element.is_token()) {
    return false;
  }
  const auto walk = element.as_node().preorder();
  for (auto it = walk.begin(); it != walk.end(); ++it) {
    const cst::WalkEvent event = *it;
    if (event.kind != cst::WalkEvent::Kind::Enter) {
      continue;
    }
    const CstKind kind = ast::element_kind(event.element);
    if (kind == CstKind::FUNCTION_EXPR) {
      // A definition runs nothing of its body: the walk goes past it.
      it.skip_subtree();
      continue;
    }
    if (match(event.element.as_node(), kind)) {
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------- comments

/// True when a `COMMENT` token lies anywhere inside `node`.
bool contains_comment(CstNode node) noexcept;

/// True when some `COMMENT` token inside `node` lies within none of `kept`:
/// rules pass the ranges of the text their fix keeps, so true means the fix
/// would drop a comment.
bool comment_outside(CstNode node, std::span<const TextSpan> kept) noexcept;
inline bool comment_outside(CstNode node, std::initializer_list<TextSpan> kept) noexcept {
  return comment_outside(node, std::span<const TextSpan>(kept.begin(), kept.size()));
}

// -------------------------------------------------------------- positions

/// True when the element of `root` covering `range` is a token directly
/// inside a `CALL_EXPR` whose callee name token has exactly that range (the
/// `c` of `c(1, 2)`; not the `f` of `pkg::f()`, whose parent is the `::`).
bool is_callee_at(CstNode root, TextSpan range) noexcept;

/// True when the element of `root` covering `range` is a token directly
/// inside an assignment whose value is a `FUNCTION_EXPR`. Which side the
/// token stands on is not checked: callers pass the range of a binding name.
bool is_function_binding_at(CstNode root, TextSpan range) noexcept;

/// The index and sequence of a `for` loop.
struct ForIndexAndSequence {
  /// The loop variable's `IDENT` token.
  CstToken index;
  /// From the start of the first to the end of the last element after `in`.
  TextSpan sequence;
};

/// The index and sequence of a `FOR_EXPR` whose header holds exactly one
/// element before `in`, an `IDENT` token, and at least one after it; none
/// for any other node.
std::optional<ForIndexAndSequence> for_index_and_sequence(CstNode node) noexcept;

/// The `CALL_EXPR` named `all.equal` that `element` is, directly or inside
/// any number of parentheses; a null node otherwise.
CstNode all_equal_call(CstElement element) noexcept;

} // namespace orvex::linter::rules::matchers
