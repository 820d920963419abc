// `fixed-regex`: a base-R regex call whose pattern is a plain literal.
#include "src/linter/rule.hpp"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvex-parser/ast/nodes.hpp"
#include "src/linter/rule_queries.hpp"
#include "src/linter/rules/matchers/matchers.hpp"
#include "src/linter/rules/performance/call_arguments_support.hpp"

namespace orvex::linter::rules::performance {

namespace {

constexpr std::string_view kId = "fixed-regex";

constexpr std::string_view kDescription =
    R"(Flag a base-R regex call (`grepl`, `grep`, `sub`, `gsub`, `regexpr`, `gregexpr`, `regexec`) whose pattern is a plain string literal with no regex metacharacter, and add `fixed = TRUE`—it skips regex compilation and states that the pattern is a literal.

The pattern is the argument R binds to `pattern`: by its exact name, by a unique abbreviation of it, or by position, so in `gsub(pattern = "a.b", "_", x)` the pattern is `"a.b"`, not `"_"`. The rule fires only when the callee resolves to base R and no `fixed`, `ignore.case` or `perl` argument is already present, under its full name or an abbreviation such as `ignore =`; a call that passes `...`, or whose arguments R would reject, is left alone. The fix inserts `, fixed = TRUE` after the last argument. It is unsafe: a metacharacter-free pattern finds the same matches either way in valid text, but a string that is not valid in the session's encoding (bytes read from a Latin-1 file in a UTF-8 session) is matched by its bytes as a regular expression, where `fixed = TRUE` warns and finds no match, or fails for `sub`, `gsub` and `regexec`. For `sub` and `gsub`, `fixed = TRUE` also makes the replacement literal (`\\1` and `\\\\` mean something else once literal).
)";

// The formals of the seven functions, in declaration order.
constexpr std::array<std::string_view, 7> kSubFormals{
    "pattern", "replacement", "x", "ignore.case", "perl", "fixed", "useBytes"};
constexpr std::array<std::string_view, 8> kGrepFormals{"pattern", "x",     "ignore.case", "perl",
                                                       "value",   "fixed", "useBytes",    "invert"};
constexpr std::array<std::string_view, 6> kGreplFormals{"pattern", "x",     "ignore.case",
                                                        "perl",    "fixed", "useBytes"};
constexpr std::array<std::string_view, 6> kTextFormals{"pattern", "text",  "ignore.case",
                                                       "perl",    "fixed", "useBytes"};

struct RegexFunction {
  std::string_view name;
  std::span<const std::string_view> formals;
};

constexpr std::array<RegexFunction, 7> kFunctions{{
    {"sub", kSubFormals},
    {"grep", kGrepFormals},
    {"gsub", kSubFormals},
    {"grepl", kGreplFormals},
    {"regexpr", kTextFormals},
    {"regexec", kTextFormals},
    {"gregexpr", kTextFormals},
}};

std::optional<std::span<const std::string_view>> formals_of(std::string_view name) noexcept {
  for (const RegexFunction &function : kFunctions) {
    if (function.name == name) {
      return function.formals;
    }
  }
  return std::nullopt;
}

bool is_mode_formal(std::string_view formal) noexcept {
  return formal == "fixed" || formal == "ignore.case" || formal == "perl";
}

constexpr std::array kKinds{cst::CstKind::CALL_EXPR};
constexpr auto kExamples =
    std::to_array<RuleExample>({{"A literal pattern matched as a regex:", "grepl(\"abc\", x)\n"}});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Performance,
    .default_enabled = true,
    .kinds = kKinds,
    .fixes = kUnsafeFixes,
    .reach = RuleReach::TopLevelExpressionAndNames,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports the pattern of a call of base R's `grepl`, `grep`, `sub`, `gsub`,
/// `regexpr`, `gregexpr` or `regexec` when it is a quoted string literal with
/// no regular-expression metacharacter, with an unsafe fix that adds
/// `fixed = TRUE` after the last argument. The pattern is the argument that
/// R's argument matching binds to `pattern` (by exact name, unique prefix or
/// position), so `gsub(pattern = "a.b", "_", x)` looks at `"a.b"`. A call
/// that already gives `fixed`, `ignore.case` or `perl` (even abbreviated, as
/// `ignore =`), that passes `...`, or whose arguments R could not match, is
/// left alone.
class FixedRegexRule final : public Rule {
public:
  FixedRegexRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void FixedRegexRule::check_node(cst::CstElement element, const RuleContext &context,
                                Diagnostics &out) const {
  const std::optional<ast::CallExpr> call = ast::CallExpr::cast(element.as_node());
  if (!call) {
    return;
  }
  const std::optional<std::string_view> callee = call->callee_name();
  if (!callee) {
    return;
  }
  const std::optional<std::span<const std::string_view>> formals = formals_of(*callee);
  if (!formals) {
    return;
  }

  const std::vector<matchers::CallArgument> arguments = actual_arguments(call->node());
  for (const matchers::CallArgument &argument : arguments) {
    // `...` passed on could hold any argument, `fixed` among them.
    if (is_dots_value(argument.value)) {
      return;
    }
  }
  const std::vector<std::optional<std::string_view>> bound = bind_arguments(arguments, *formals);

  cst::CstElement pattern;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // An argument that binds no formal (an ambiguous abbreviation, an unknown
    // name, one positional argument too many) makes R reject the call.
    if (!bound[i]) {
      return;
    }
    // An empty slot leaves its formal at the default.
    if (is_mode_formal(*bound[i]) && (arguments[i].name || arguments[i].value)) {
      return;
    }
    if (*bound[i] == "pattern") {
      pattern = arguments[i].value;
    }
  }
  if (!pattern.is_token()) {
    return;
  }
  const std::optional<matchers::StringLiteral> literal = matchers::string_literal_value(pattern);
  if (!literal || literal->contents.empty() || !matchers::is_fixed_pattern(literal->contents)) {
    return;
  }
  if (!linter::node_resolves_to_default_package(context.semantic(), context.provider(),
                                                call->node())) {
    return;
  }

  // The new argument goes right after the last one, before any comment or
  // line break that precedes the `)` (a comment there is an `ARG` of its
  // own, with neither name nor value).
  std::optional<std::uint32_t> insertion;
  for (const ast::Arg arg : call->args()) {
    if (arg.value() || arg.name_token()) {
      insertion = arg.node().span().end;
    }
  }
  if (!insertion) {
    return;
  }
  std::string body = "`";
  body += *callee;
  body += "()` with a literal pattern should use `fixed = TRUE`";
  // When empty slots already take every formal, one more argument would be
  // one too many for R.
  std::optional<Fix> fix;
  if (arguments.size() < formals->size()) {
    // Unsafe whatever the replacement: text invalid in the session's
    // encoding is matched by bytes only as a regular expression.
    fix = Fix::unsafe_edit(*insertion, *insertion, ", fixed = TRUE", "Add `fixed = TRUE`");
  }
  out.push_back(
      make_diagnostic(kId, pattern.span(), std::move(body), "Add `fixed = TRUE`.", std::move(fix)));
}

std::unique_ptr<Rule> make_fixed_regex_rule() { return std::make_unique<FixedRegexRule>(); }

} // namespace orvex::linter::rules::performance
