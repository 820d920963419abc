// `string-boundary`: `grepl()` with a fixed pattern anchored at one end.
#include "src/linter/rule.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvex-parser/ast/elements.hpp"
#include "src/linter/rule_queries.hpp"
#include "src/linter/rules/matchers/matchers.hpp"

namespace orvex::linter::rules::readability {

namespace {

using cst::CstKind;

constexpr std::string_view kId = "string-boundary";

constexpr std::string_view kDescription =
    R"(Flag `grepl("^abc", x)` and `grepl("abc$", x)`, single-anchored fixed-string matches that are the clearer `startsWith(x, "abc")` and `endsWith(x, "abc")`—they state the prefix/suffix test directly and skip regex compilation.

The rule fires only on the clean shape: exactly two positional arguments, and a quoted pattern anchored at one end with a plain literal (no other regular-expression character, no escape), when `grepl` resolves to base R. The fix is unsafe: on `NA` or non-character input `startsWith`/`endsWith` differ from `grepl` (`NA` where `grepl` gives `FALSE`, an error where `grepl` coerces). It is withheld when a comment outside the two arguments would be lost, and when the file defines its own `startsWith` or `endsWith`.
)";

// The literal an anchored pattern tests for and the function that tests
// it: `^abc` is a prefix, `abc$` a suffix. None for a pattern anchored at
// both ends or at neither, an anchor alone, or an empty pattern.
struct Boundary {
  std::string_view literal;
  std::string_view function;
};

std::optional<Boundary> boundary_of(std::string_view pattern) noexcept {
  if (pattern.empty()) {
    return std::nullopt;
  }
  if (pattern.front() == '^') {
    if (pattern.size() == 1 || pattern.back() == '$') {
      return std::nullopt;
    }
    return Boundary{pattern.substr(1), "startsWith"};
  }
  if (pattern.size() > 1 && pattern.back() == '$') {
    return Boundary{pattern.substr(0, pattern.size() - 1), "endsWith"};
  }
  return std::nullopt;
}

constexpr std::array kKinds{CstKind::CALL_EXPR};
constexpr auto kExamples =
    std::to_array<RuleExample>({{"Anchored fixed-string matches:", "grepl(\"^abc\", x)\n"}});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Readability,
    .default_enabled = true,
    .kinds = kKinds,
    .fixes = kUnsafeFixes,
    .reach = RuleReach::TopLevelExpressionAndNames,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports base R's `grepl(pattern, x)` with exactly these two positional
/// arguments when the pattern is a quoted literal that is a fixed string
/// after one `^` or before one `$`. The unsafe fix writes `startsWith(x, ...)`
/// or `endsWith(x, ...)`; it is withheld when a comment outside the two
/// arguments would be lost.
class StringBoundaryRule final : public Rule {
public:
  StringBoundaryRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void StringBoundaryRule::check_node(cst::CstElement element, const RuleContext &context,
                                    Diagnostics &out) const {
  const cst::CstNode call = matchers::match_named_call(element.as_node(), "grepl");
  if (!call) {
    return;
  }
  std::vector<matchers::CallArgument> arguments;
  for (matchers::CallArgument &argument : matchers::collect_call_arguments(call)) {
    if (argument.value) {
      arguments.push_back(std::move(argument));
    }
  }
  if (arguments.size() != 2 || arguments[0].name || arguments[1].name) {
    return;
  }
  const cst::CstElement pattern = arguments[0].value;
  const cst::CstElement subject = arguments[1].value;
  const std::optional<matchers::StringLiteral> literal = matchers::string_literal_value(pattern);
  if (!literal) {
    return;
  }
  const std::optional<Boundary> boundary = boundary_of(literal->contents);
  if (!boundary || !matchers::is_fixed_pattern(boundary->literal) ||
      !linter::node_resolves_to_default_package(context.semantic(), context.provider(), call)) {
    return;
  }

  const cst::TextSpan range = call.span();
  std::optional<Fix> fix;
  // A file with its own `startsWith` or `endsWith` would have the rewrite
  // call that instead.
  if (linter::resolves_to_default_package(context.semantic(), context.provider(),
                                          boundary->function)) {
    std::string replacement(boundary->function);
    replacement += '(';
    replacement += subject.text();
    replacement += ", ";
    replacement += literal->quote;
    replacement += boundary->literal;
    replacement += literal->quote;
    replacement += ')';
    std::string description = "Replace `grepl(...)` with `";
    description += boundary->function;
    description += "(...)`";
    fix = Fix::unsafe_edit(range.start, range.end, std::move(replacement), description);
  }
  std::string body = "single-anchor `grepl()` is the clearer `";
  body += boundary->function;
  body += "()`";
  std::string suggestion = "Use `";
  suggestion += boundary->function;
  suggestion += "()`.";
  out.push_back(make_diagnostic(kId, range, std::move(body), suggestion, std::move(fix)));
}

std::unique_ptr<Rule> make_string_boundary_rule() { return std::make_unique<StringBoundaryRule>(); }

} // namespace orvex::linter::rules::readability
