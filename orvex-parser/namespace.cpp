/*
 * Turns a NAMESPACE text into a flat list of statements and reports those that are not known
 * directives. The walk looks through assignments, braces and `if` branches, leaving out a branch
 * when a literal, platform or R version condition rules it out. The condition readers answer true,
 * false or undecided, and an undecided condition keeps both branches. The checker parses first,
 * flattens the tree second, and adds its own errors to the parser's list, consulting that list
 * before each addition so that one fault is not reported twice.
 */
#include "orvex-parser/namespace.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvex-base/error.hpp"
#include "orvex-parser/ast/control_flow.hpp"
#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/parser/core.hpp"

namespace orvex::ns {

namespace {

using ast::element_kind;
using cst::CstElement;
using cst::CstKind;
using cst::TextSpan;

// A string counts as well as an identifier because R accepts a quoted function name in a call, as
// in `"export"(f)`.
bool is_name_token(CstElement element) noexcept {
  return element.is_token() &&
         (element_kind(element) == CstKind::IDENT || element_kind(element) == CstKind::STRING);
}

// Ranges are half-open, so ranges that only touch do not overlap: an error over 0 to 5 leaves a
// statement at 5 to 8 free to be reported. An empty error range counts only when it lies strictly
// inside `span`.
bool overlaps_any(const std::vector<cst::ParseError> &errors, TextSpan span) noexcept {
  return std::any_of(errors.begin(), errors.end(), [span](const cst::ParseError &error) {
    return error.span.start < span.end && span.start < error.span.end;
  });
}

// The one element of an `if` condition besides trivia; none when there
// is none or more than one.
CstElement condition_element(const ast::IfExpr &if_expr) {
  const std::optional<ast::ElementSlice> condition = if_expr.condition_elements();
  if (!condition) {
    // An empty element stands for "no single element"; callers must test it before asking for its
    // kind or text.
    return {};
  }
  CstElement found;
  for (CstElement element : *condition) {
    if (cst::is_trivia(element)) {
      continue;
    }
    // A second element means the condition is not one whole expression, so nothing is decided from
    // the first part alone.
    if (found) {
      return {};
    }
    found = element;
  }
  return found;
}

// What a condition that is one literal says, as R reads it when it loads a
// `NAMESPACE`: `FALSE`, `F` and a zero number are false, `TRUE`, `T` and
// any other number are true. Anything else is not known before run time.
std::optional<bool> literal_condition(const ast::IfExpr &if_expr) {
  const CstElement literal = condition_element(if_expr);
  // Only a bare token can be a literal here; a condition that is a node, such as a call or
  // comparison, stays undecided for the other readers.
  if (!literal || !literal.is_token()) {
    return std::nullopt;
  }
  const std::string_view text = literal.text();
  switch (element_kind(literal)) {
  case CstKind::IDENT:
    if (text == "FALSE" || text == "F") {
      return false;
    }
    if (text == "TRUE" || text == "T") {
      return true;
    }
    return std::nullopt;
  case CstKind::INT:
  case CstKind::FLOAT: {
    // A number is zero when no digit of its mantissa is: `0`, `0L`, `0.0`,
    // `0e5` and `0x0` are false. Hexadecimal digits count from after "0x".
    std::string_view digits = text;
    // The prefix decides what `e` means: in `0e5` it starts the exponent and the scan stops with
    // only zeros seen, giving false, while in `0x0e` it is a nonzero digit, giving true. A
    // hexadecimal exponent starts with `p` instead.
    const bool hex =
        digits.size() > 1 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    if (hex) {
      digits.remove_prefix(2);
    }
    for (const char c : digits) {
      if (!hex && (c == 'e' || c == 'E')) {
        break;
      }
      if (hex && (c == 'p' || c == 'P')) {
        break;
      }
      // The decimal point and the suffixes `L` and `i` say nothing about the value, so they are
      // passed over; the first other character proves the number nonzero.
      if (c != '0' && c != '.' && c != 'L' && c != 'i') {
        return true;
      }
    }
    return false;
  }
  default:
    return std::nullopt;
  }
}

// The text of `element` without its blanks.
std::string compact_text(CstElement element) {
  // Comparing the compacted text lets `.Platform $ OS.type` match the same spelling as
  // `.Platform$OS.type`, without taking the expression apart node by node.
  std::string out;
  for (const char c : element.text()) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      out.push_back(c);
    }
  }
  return out;
}

// What a platform test says on `os_type`: `.Platform$OS.type` or
// `tools:::.OStype()` compared by `==` or `!=` with a string, on either
// side. None for any other condition.
std::optional<bool> platform_condition(const ast::IfExpr &if_expr, std::string_view os_type) {
  const CstElement test = condition_element(if_expr);
  const std::optional<ast::BinaryExpr> binary =
      test && test.is_node() ? ast::BinaryExpr::cast(test.as_node()) : std::nullopt;
  if (!binary) {
    return std::nullopt;
  }
  const std::optional<CstKind> op = binary->op_kind();
  // An empty `op` differs from both kinds, so a comparison without a readable operator is
  // undecided too.
  if (op != CstKind::EQUAL2 && op != CstKind::NOT_EQUAL) {
    return std::nullopt;
  }
  const auto is_os_type = [](CstElement side) {
    if (!side) {
      return false;
    }
    const std::string text = compact_text(side);
    return text == ".Platform$OS.type" || text == "tools:::.OStype()";
  };
  const auto string_of = [](CstElement side) -> std::optional<std::string_view> {
    if (!side || !side.is_token() || element_kind(side) != CstKind::STRING) {
      return std::nullopt;
    }
    const std::string_view text = side.text();
    // The token's source text is compared, not its evaluated value, so a string with an escape is
    // left undecided. The size check keeps the removal of the two quotes below from underflowing.
    if (text.size() < 2 || text.find('\\') != std::string_view::npos) {
      return std::nullopt;
    }
    return text.substr(1, text.size() - 2);
  };
  std::optional<std::string_view> value;
  if (is_os_type(binary->lhs())) {
    value = string_of(binary->rhs());
  } else if (is_os_type(binary->rhs())) {
    value = string_of(binary->lhs());
  }
  if (!value) {
    return std::nullopt;
  }
  // Equality of the two truth values covers both operators. With `os_type` "unix", `!= "windows"`
  // compares false with false and yields true, while `== "windows"` compares false with true and
  // yields false.
  return (*value == os_type) == (op == CstKind::EQUAL2);
}

// The numbers of a version text ("4.0.0", "3.6-1"); none when it holds
// anything but digits separated by "." or "-".
std::optional<std::vector<int>> version_numbers(std::string_view text) {
  std::vector<int> numbers;
  int value = 0;
  bool digits = false;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      // The limit is tested before another digit is added, so the largest result is 100'000'000 *
      // 10 + 9 = 1'000'000'009, which fits a 32-bit `int`.
      if (value > 100'000'000) {
        return std::nullopt;
      }
      value = value * 10 + (c - '0');
      digits = true;
    } else if ((c == '.' || c == '-') && digits) {
      // A separator is accepted only straight after a digit, which refuses ".4" and "4..0".
      numbers.push_back(value);
      value = 0;
      digits = false;
    } else {
      return std::nullopt;
    }
  }
  // The last number has no separator after it and is stored below; text that is empty or ends in a
  // separator, such as "4.0.", has no such number and is refused.
  if (!digits) {
    return std::nullopt;
  }
  numbers.push_back(value);
  return numbers;
}

// What an R version test says on `r_version`: `getRversion()` compared by
// `==`, `!=`, `<`, `<=`, `>` or `>=` with a version string (bare, or in
// `package_version()`, `numeric_version()` or `R_system_version()`), on
// either side. None for any other condition.
std::optional<bool> r_version_condition(const ast::IfExpr &if_expr, std::string_view r_version) {
  const CstElement test = condition_element(if_expr);
  const std::optional<ast::BinaryExpr> binary =
      test && test.is_node() ? ast::BinaryExpr::cast(test.as_node()) : std::nullopt;
  const std::optional<std::vector<int>> running = version_numbers(r_version);
  // An `r_version` that is not plain numbers and separators leaves every version test undecided
  // rather than failing.
  if (!binary || !running) {
    return std::nullopt;
  }
  const auto is_r_version = [](CstElement side) {
    return side && compact_text(side) == "getRversion()";
  };
  const auto version_of = [](CstElement side) -> std::optional<std::vector<int>> {
    if (!side) {
      return std::nullopt;
    }
    std::string text = compact_text(side);
    for (const std::string_view wrapper :
         {"package_version(", "numeric_version(", "R_system_version("}) {
      // At most one wrapper is removed, together with its closing parenthesis:
      // `package_version("4.0.0")` has 24 characters, of which 16 in front and 1 at the end go,
      // leaving the 7 of `"4.0.0"`.
      if (text.starts_with(wrapper) && text.ends_with(")")) {
        text = text.substr(wrapper.size(), text.size() - wrapper.size() - 1);
        break;
      }
    }
    // The version must be quoted, with the same quote at both ends, so an unquoted number such as
    // `4.0` leaves the test undecided.
    if (text.size() < 2 || (text.front() != '"' && text.front() != '\'') ||
        text.back() != text.front()) {
      return std::nullopt;
    }
    return version_numbers(std::string_view(text).substr(1, text.size() - 2));
  };
  std::optional<CstKind> op = binary->op_kind();
  std::optional<std::vector<int>> other;
  bool flipped = false;
  if (is_r_version(binary->lhs())) {
    other = version_of(binary->rhs());
  } else if (is_r_version(binary->rhs())) {
    other = version_of(binary->lhs());
    flipped = true;
  }
  if (!other || !op) {
    return std::nullopt;
  }
  // R compares versions number by number, a missing number counting as
  // less than any ("4.0" < "4.0.0").
  const int order = running < *other ? -1 : (*other < *running ? 1 : 0);
  // The operator is read with the left side first, so the order is negated when `getRversion()` is
  // on the right. For R 4.2.2, `"4.0.0" <= getRversion()` has order 1 and seen -1, and -1 <= 0
  // makes it true.
  const int seen = flipped ? -order : order;
  switch (*op) {
  case CstKind::EQUAL2:
    return seen == 0;
  case CstKind::NOT_EQUAL:
    return seen != 0;
  case CstKind::LESS_THAN:
    return seen < 0;
  case CstKind::LESS_THAN_OR_EQUAL:
    return seen <= 0;
  case CstKind::GREATER_THAN:
    return seen > 0;
  case CstKind::GREATER_THAN_OR_EQUAL:
    return seen >= 0;
  default:
    return std::nullopt;
  }
}

// Work still to be flattened. The override is the range given by the caller or by an enclosing
// assignment; without one, a statement reports its own range.
struct Pending {
  CstElement element;
  std::optional<TextSpan> span_override;
};

// Pushes the elements of `slice` so that they pop in text order.
template <typename Slice>
void push_reversed(std::vector<Pending> &stack, const Slice &slice,
                   std::optional<TextSpan> span_override) {
  // Only the entries added by this call are reversed; those already on the stack belong to later
  // text and must stay beneath them.
  const std::size_t first = stack.size();
  for (CstElement element : slice) {
    stack.push_back({element, span_override});
  }
  std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
}

} // namespace

NamespaceDirectiveKind directive_kind(std::string_view name) noexcept {
  // The index of a name is cast straight to `NamespaceDirectiveKind`, so this order must match the
  // enum values: "importFrom" is at index 7 and `ImportFrom` is 7. A new directive has to be
  // inserted at the same place in both.
  static constexpr std::array<std::string_view, 13> kNames{
      "export",
      "exportPattern",
      "exportClassPattern",
      "exportClass",
      "exportClasses",
      "exportMethods",
      "import",
      "importFrom",
      "importClassFrom",
      "importClassesFrom",
      "importMethodsFrom",
      "useDynLib",
      "S3method",
  };
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) {
      return static_cast<NamespaceDirectiveKind>(i);
    }
  }
  return NamespaceDirectiveKind::None;
}

void flatten_statement(CstElement element, std::optional<TextSpan> span_override,
                       std::vector<NamespaceStatement> &out,
                       const NamespaceConditions &conditions) {
  // Containers push their contents back here instead of recursing, and leaves are appended to
  // `out`. As the stack pops in text order, the statements come out in text order too.
  std::vector<Pending> stack{{element, span_override}};
  while (!stack.empty()) {
    const Pending current = stack.back();
    stack.pop_back();
    const CstKind kind = element_kind(current.element);
    if (current.element.is_token()) {
      if (cst::is_trivia(kind) || kind == CstKind::SEMICOLON) {
        continue;
      }
      out.push_back({NamespaceStatementKind::StrayToken, current.element,
                     current.span_override.value_or(current.element.span())});
      continue;
    }
    const cst::CstNode node = current.element.as_node();
    const TextSpan span = current.span_override.value_or(node.span());
    auto other = [&] { out.push_back({NamespaceStatementKind::OtherNode, node, span}); };
    switch (kind) {
    case CstKind::ASSIGNMENT_EXPR: {
      const ast::AssignmentExpr assignment = *ast::AssignmentExpr::cast(node);
      const std::optional<CstKind> op = assignment.op_kind();
      const CstElement value = assignment.side(true);
      if ((op == CstKind::ASSIGN_LEFT || op == CstKind::ASSIGN_EQ) && value) {
        // The value is examined again as a statement, carrying the assignment's range. In `a <- b
        // <- export(f)` the inner assignment already has an override, so the call ends up with the
        // range of the outermost one.
        stack.push_back({value, span});
      } else {
        other();
      }
      break;
    }
    case CstKind::IF_EXPR: {
      // R reads only the branch a literal condition selects, so the other
      // one gives no statement: `if (FALSE) { stopifnot(require(x)) }` is
      // how some packages keep notes in their NAMESPACE. Every other
      // condition is unknown until load time, and both branches are read.
      const ast::IfExpr if_expr = *ast::IfExpr::cast(node);
      // Each reader runs only while the condition is still undecided and its setting is given. An
      // empty `taken` differs from both true and false, so the two tests below then push both
      // branches. A ruled-out branch without a counterpart, as in `if (FALSE) x`, yields nothing.
      std::optional<bool> taken = literal_condition(if_expr);
      if (!taken && conditions.os_type) {
        taken = platform_condition(if_expr, *conditions.os_type);
      }
      if (!taken && conditions.r_version) {
        taken = r_version_condition(if_expr, *conditions.r_version);
      }
      // Pushed else first, so that the then-branch pops first.
      if (const std::optional<ast::ElementSlice> branch = if_expr.else_elements();
          branch && taken != true) {
        push_reversed(stack, *branch, current.span_override);
      }
      if (const std::optional<ast::ElementSlice> branch = if_expr.then_elements();
          branch && taken != false) {
        push_reversed(stack, *branch, current.span_override);
      }
      break;
    }
    case CstKind::BLOCK_EXPR: {
      const std::size_t first = stack.size();
      for (CstElement child : node.children()) {
        const CstKind child_kind = element_kind(child);
        // Braces must be dropped here, since the token case above would otherwise record them as
        // stray tokens.
        if (child.is_token() && (child_kind == CstKind::LBRACE || child_kind == CstKind::RBRACE ||
                                 cst::is_trivia(child_kind) || child_kind == CstKind::SEMICOLON)) {
          continue;
        }
        stack.push_back({child, current.span_override});
      }
      std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
      break;
    }
    case CstKind::CALL_EXPR:
      // Only the form of the callee is checked, not whether its name is a known directive;
      // `parse_namespace` does that. A call whose callee is itself a node is recorded as
      // `OtherNode`.
      if (is_name_token(ast::element_before_kind(node, CstKind::LPAREN))) {
        out.push_back({NamespaceStatementKind::DirectiveCall, node, span});
      } else {
        other();
      }
      break;
    // Without this case a roxygen block would reach the default and be reported as a
    // non-directive.
    case CstKind::ROXYGEN_BLOCK:
      break;
    default:
      other();
      break;
    }
  }
}

std::vector<NamespaceStatement> directive_statements(cst::CstNode root,
                                                     const NamespaceConditions &conditions) {
  std::vector<NamespaceStatement> statements;
  for (CstElement element : root.children()) {
    // Each child starts without an override, so a range set by one assignment cannot reach the
    // next statement.
    flatten_statement(element, std::nullopt, statements, conditions);
  }
  return statements;
}

cst::ParseResult parse_namespace(std::string_view text) {
  cst::ParseResult result = parser::core::parse(text, parser::core::ParseOptions{false});
  const cst::CstNode root = result.root();
  // The walk below relies on a `ROOT` node; any other kind is a broken parser, not bad input,
  // hence an exception instead of a diagnostic.
  if (element_kind(root) != CstKind::ROOT) {
    throw InvariantError("the R parser always roots the tree at ROOT");
  }
  std::vector<cst::ParseError> &errors = result.errors;
  // No conditions are passed, so platform and version tests stay undecided and both of their
  // branches are checked. Only a literal condition exempts a branch.
  for (const NamespaceStatement &statement : directive_statements(root)) {
    if (statement.kind != NamespaceStatementKind::DirectiveCall) {
      // The list also holds errors added in earlier rounds. `x <- if (a) 1 else 2` gives two stray
      // tokens that both carry the assignment's range, so the first is reported and the second is
      // found to overlap it.
      if (!overlaps_any(errors, statement.span)) {
        parser::core::push_parse_error(errors, "expected a NAMESPACE directive", statement.span);
      }
      continue;
    }
    // The dereference relies on `flatten_statement` giving the kind `DirectiveCall` to `CALL_EXPR`
    // nodes alone.
    const ast::CallExpr call = *ast::CallExpr::cast(statement.element.as_node());
    const std::optional<std::string_view> name = call.plain_callee_name();
    if (name && directive_kind(*name) != NamespaceDirectiveKind::None) {
      continue;
    }
    const CstElement callee = ast::element_before_kind(call.node(), CstKind::LPAREN);
    // Only the callee's range is tested, so a parse error among the arguments does not hide an
    // unsupported name.
    if (is_name_token(callee) && !overlaps_any(errors, callee.span())) {
      parser::core::push_parse_error(errors, "unsupported NAMESPACE directive", callee.span());
    }
  }
  // The errors added above follow the parser's own regardless of position, so the list is put back
  // in text order. Stability keeps the parser's error first when two ranges are equal.
  std::stable_sort(
      errors.begin(), errors.end(), [](const cst::ParseError &a, const cst::ParseError &b) {
        return a.span.start != b.span.start ? a.span.start < b.span.start : a.span.end < b.span.end;
      });
  return result;
}

} // namespace orvex::ns
