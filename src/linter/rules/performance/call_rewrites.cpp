/*
 * Holds six rules that recognise a fixed shape of R call and offer one dedicated call in its
 * place. Each check first matches callee names and argument shape on the syntax tree, then asks
 * the semantic model whether those names still mean base R's, and bails out silently if not. It
 * next builds the replacement from the source text of the kept arguments and passes it on to
 * `push_finding`, which makes the diagnostic and marks the fix safe or unsafe. The checks keep no
 * state between calls; the rules differ only in their constant metadata and their matching.
 */
#include "src/linter/rules/performance/call_rewrites.hpp"
#include "src/linter/rule.hpp"

#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "orvex-parser/ast/nodes.hpp"
#include "src/config/format_config.hpp"
#include "src/linter/rule_queries.hpp"
#include "src/linter/rules/performance/argument_support.hpp"
#include "src/linter/rules/performance/call_arguments_support.hpp"

namespace orvex::linter::rules::performance {

namespace {

using cst::CstElement;
using cst::CstKind;
using cst::CstNode;
using cst::CstToken;
using cst::TextSpan;
using matchers::CallArgument;

// Each id is used twice, as `.id` in the metadata and as the rule id on the diagnostics, so one
// constant keeps the two equal.
constexpr std::string_view kWhichGrepl = "which-grepl";
constexpr std::string_view kRepLen = "rep-len";
constexpr std::string_view kList2Df = "list2df";
constexpr std::string_view kLengthLevels = "length-levels";
constexpr std::string_view kMatrixApply = "matrix-apply";
constexpr std::string_view kSystemFile = "system-file";

constexpr std::array kCallKinds{CstKind::CALL_EXPR};

// The finding, with the fix when `replacement` is given.
void push_finding(std::string_view rule_id, CstNode call, std::optional<std::string> replacement,
                  std::string_view label, std::string_view replaced, bool safe, Diagnostics &out) {
  // The diagnostic and the fix share this range, the whole outer call. A replacement must
  // therefore stand for the complete call; text it leaves out is gone once the fix is applied.
  const TextSpan range = call.span();
  std::optional<Fix> fix;
  // `label` is the generic form shown to the user and `replacement` the concrete code. For
  // `which(grepl("^a", x))` the message says `grep(pattern, x)` while the edit inserts `grep("^a",
  // x)`. Without a replacement the finding is still reported, and `safe` then has no effect.
  if (replacement) {
    const std::string description = "Replace with `" + std::string(label) + "`";
    fix = safe ? Fix::safe(range.start, range.end, std::move(*replacement), description)
               : Fix::unsafe_edit(range.start, range.end, std::move(*replacement), description);
  }
  const std::string suggestion = "Use `" + std::string(label) + "`.";
  out.push_back(make_diagnostic(rule_id, range,
                                "Use `" + std::string(label) + "` instead of `" +
                                    std::string(replaced) + "`.",
                                suggestion, std::move(fix)));
}

// Matching a callee's name is not enough, because the file may define its own `which` or `rep`.
// The rules pair `named_call` with this test before they report anything.
bool resolves_to_default(const RuleContext &context, CstNode call) {
  return linter::node_resolves_to_default_package(context.semantic(), context.provider(), call);
}

// The call itself when `element` is a `CALL_EXPR` node named `name`.
CstNode named_call(CstElement element, std::string_view name) {
  // A token gives a null node, so an argument value can be passed in directly: in `which(y)` the
  // argument is a plain identifier and the result tests false.
  return element.is_node() ? matchers::match_named_call(element.as_node(), name) : CstNode{};
}

bool is_dots(CstElement value) noexcept {
  return value.is_token() && value.kind() == CstKind::IDENT && value.as_token().text() == "...";
}

// True when each argument of a `grepl` call binds to the same parameter once
// the callee is `grep`. The two share their first four parameters (pattern,
// x, ignore.case, perl) and then differ: `grepl`'s fifth is `fixed`, `grep`'s
// is `value`. So every name must be one of `grepl`'s parameters spelled out
// (an abbreviation such as `i` is ambiguous for `grep`), no `...` may expand
// into unknown arguments, and the positional arguments must all land among
// the shared four that the names leave free.
bool grepl_arguments_carry_over(CstNode grepl_call) {
  // The order matters, since an argument's index decides whether it is shared. Indexes 0 to 3 sit
  // at the same place in `grep`; `fixed` and `useBytes` exist there too but at other positions, so
  // they carry over by name only.
  constexpr std::array<std::string_view, 6> kFormals{"pattern", "x",     "ignore.case",
                                                     "perl",    "fixed", "useBytes"};
  constexpr std::size_t kShared = 4;
  std::size_t positional = 0;
  std::size_t shared_named = 0;
  for (const CallArgument &argument : matchers::collect_call_arguments(grepl_call)) {
    if (argument.name) {
      const auto *formal = std::ranges::find(kFormals, *argument.name);
      if (formal == kFormals.end()) {
        return false;
      }
      // Only names among the first four use up a shared position. `fixed = TRUE` is accepted but
      // not counted.
      if (static_cast<std::size_t>(formal - kFormals.begin()) < kShared) {
        ++shared_named;
      }
      continue;
    }
    if (is_dots(argument.value)) {
      return false;
    }
    ++positional;
  }
  // `grepl(p, x, TRUE, FALSE, fixed = TRUE)` counts 4 + 0 and passes. `grepl(p, x, TRUE, TRUE,
  // perl = FALSE)` counts 4 + 1 = 5 and fails: with `perl` taken by name, the fourth positional
  // argument moves on to `fixed`, and in `grep` it would become `value`.
  return positional + shared_named <= kShared;
}

// True when the R floor is known and below 4.0, before `list2DF` existed.
bool r_floor_below_4_0(const RuleContext &context) {
  const std::optional<VersionNumber> floor = context.effective_r_version();
  // An unknown floor does not silence the rule; only a known one such as 3.6 does.
  if (!floor) {
    return false;
  }
  // Parsed on first use and reused by later calls. If it could not be parsed, the result below
  // would be false, as for an unknown floor.
  static const std::optional<VersionNumber> kFirst = parse_version("4.0");
  return kFirst && *floor < *kFirst;
}

// In these raw strings the line breaks and backquotes are part of the text. What they say about
// when a fix is safe, unsafe or withheld describes the `check_node` of the same rule, so a change
// there needs a matching change here.
constexpr std::string_view kWhichGreplDescription =
    R"(Flag `which(grepl(pattern, x))`, which makes two passes where `grep(pattern, x)` directly returns matching indices.

Both `which` and `grepl` must resolve to base R: a function of either name defined in the file, or a callee written `pkg::name`, is left alone. `which` must have the `grepl` call as its only argument, so `which(grepl(p, x), arr.ind = TRUE)` is not flagged.

The fix keeps `grepl`'s arguments as written. It is safe when the pattern is a string literal and the file does not define its own `grep`, and unsafe otherwise: for an `NA` pattern `grepl` gives `FALSE` for every element, so `which()` gives none, where `grep` gives `NA` for each. It is withheld when a comment outside the `grepl` call would be lost, and when the arguments would bind to other parameters of `grep`: a fifth positional argument (`fixed` for `grepl`, `value` for `grep`), a `...`, or an abbreviated argument name.
)";

constexpr std::string_view kRepLenDescription =
    R"(Flag the exact `rep(x, length.out = n)` shape, for which `rep_len(x, n)` is the direct base primitive.

Calls with `times`, `each` or other arguments are excluded, as are calls whose first argument is named or whose `length.out` comes first. `rep` must resolve to base R.

The fix is unsafe: `rep_len` returns a plain vector, dropping the names and attributes `rep` keeps, so a factor becomes its integer codes.
)";

constexpr std::string_view kList2DfDescription =
    R"(Flag `do.call(cbind.data.frame, x)` in favor of `list2DF(x)` on R 4.0 or newer; exact arguments and base resolution avoid changing recycling or dispatch behavior.
)";

constexpr std::string_view kLengthLevelsDescription =
    R"(Flag `length(levels(x))`, for which base `nlevels(x)` expresses the intent directly.

Both nested calls must resolve to base R, and each must have exactly one unnamed argument.

The fix is safe, but unsafe where the file makes `levels` an S4 generic (`setGeneric("levels")`, `setMethod("levels", ...)`): base `nlevels()` calls base `levels()`, which does not dispatch to those methods.
)";

constexpr std::string_view kMatrixApplyDescription =
    R"(Flag `apply(x, 1/2, sum/mean)` when the corresponding `rowSums`, `colSums`, `rowMeans`, or `colMeans` call is clearer and faster.

The exact supported argument shape and all relevant base names are verified before rewriting: three unnamed arguments, the margin written `1`, `2`, `1L` or `2L`, the function the bare name of base `sum` or `mean`, and at most a fourth argument named `na.rm`.

The fix is unsafe: the dedicated helpers convert a data frame to a matrix and treat names and non-numeric columns differently from `apply`.
)";

constexpr std::string_view kSystemFileDescription =
    R"(Flag redundant nesting of base `file.path()` and `system.file()`.

`system.file()` already accepts path components through `...`, so exact clean shapes can be flattened safely: `system.file(file.path(a, b), package = p)` and `file.path(system.file(package = p), a, b)` both become `system.file(a, b, package = p)`. A `file.path()` given a named argument such as `fsep` is not flattened.

Flattening the first shape is safe. Flattening the second is unsafe: `system.file()` returns `""` for a file that does not exist, where `file.path()` builds the path regardless.
)";

} // namespace

// Takes a plain string where `push_finding` takes an optional one, so a finding made here carries
// a fix. A rule that may have to report without one calls `push_finding` itself.
void push_rewrite_finding(std::string_view rule_id, CstNode call, std::string replacement,
                          std::string_view label, std::string_view replaced, bool safe,
                          Diagnostics &out) {
  push_finding(rule_id, call, std::move(replacement), label, replaced, safe, out);
}

// Lets callers test the size and index into the result knowing that each entry has a value. Empty
// slots are no longer visible in it, so a caller that cares about them must examine the call as
// well, as the `system-file` rule does with `has_empty_argument`.
std::vector<CallArgument> valued_arguments(CstNode call) {
  std::vector<CallArgument> arguments = matchers::collect_call_arguments(call);
  std::erase_if(arguments, [](const CallArgument &argument) { return !argument.value; });
  return arguments;
}

// For a function that is passed rather than called, such as `sum` in `apply(x, 1, sum)`. Only a
// bare identifier qualifies; an inline `function(v) sum(v)` fails the first test.
bool is_default_ident_argument(CstElement value, std::string_view name,
                               const RuleContext &context) {
  if (!value.is_token() || value.kind() != CstKind::IDENT) {
    return false;
  }
  const CstToken token = value.as_token();
  // The text is compared first, so the semantic lookup runs only for the name that was asked for.
  return token.text() == name &&
         linter::call_resolves_to_default_package(context.semantic(), context.provider(), token);
}

// ------------------------------------------------------------- which-grepl

namespace {

constexpr auto kWhichGreplExamples =
    std::to_array<RuleExample>({{"Direct matching indices:", "i <- which(grepl(\"^a\", x))\n"}});

// Both kinds of fix are declared because `check_node` chooses between them for each finding. A
// rule that passes a constant `false` for `safe`, such as `rep-len`, declares `kUnsafeFixes`
// instead.
constexpr RuleMetadata kWhichGreplMetadata{
    .id = kWhichGrepl,
    .category = RuleCategory::Performance,
    .default_enabled = true,
    .kinds = kCallKinds,
    .fixes = kSafeAndUnsafeFixes,
    .holds_for = kAnyOperand,
    .reach = RuleReach::TopLevelExpressionAndNames,
    .description = kWhichGreplDescription,
    .examples = kWhichGreplExamples,
};

/// `which(grepl(pattern, x))`, rewritten to `grep(pattern, x)` (Safe for a
/// literal pattern where `grep` is base R's, Unsafe otherwise). The
/// fix is withheld when `grepl`'s arguments would bind to other parameters
/// of `grep` (a fifth positional argument, a `...`, an abbreviated name).
class WhichGreplRule final : public Rule {
public:
  WhichGreplRule() : Rule(kWhichGreplMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void WhichGreplRule::check_node(CstElement element, const RuleContext &context,
                                Diagnostics &out) const {
  const CstNode which = named_call(element, "which");
  if (!which) {
    return;
  }
  const CstNode grepl = named_call(matchers::sole_positional_argument(which), "grepl");
  // Both callees are resolved because the rewrite removes both: `which` disappears and `grepl`
  // turns into `grep`.
  if (!grepl || !resolves_to_default(context, which) || !resolves_to_default(context, grepl)) {
    return;
  }
  const std::optional<ast::CallExpr> grepl_expr = ast::CallExpr::cast(grepl);
  const CstToken callee = grepl_expr ? grepl_expr->callee_name_token() : CstToken{};
  if (!callee) {
    return;
  }
  // Stays empty when the arguments would bind differently, in which case the call is still
  // reported but gets no fix.
  std::optional<std::string> replacement;
  if (grepl_arguments_carry_over(grepl)) {
    const TextSpan range = grepl.span();
    // Spans count from the start of the file while `text()` starts at the call, hence the
    // subtraction. In `i <- which(grepl("^a", x))` the inner call starts at 11 and its callee ends
    // at 16, so 5 characters are cut and `("^a", x)` is put after `grep`. Everything inside the
    // parentheses survives unchanged, comments included.
    const std::uint32_t from = callee.span().end;
    replacement = "grep" + std::string(grepl.text().substr(from - range.start));
  }
  // The pattern is the argument named `pattern`, or else the first
  // positional one (the names were checked to carry over).
  CstElement pattern = matchers::named_argument_value(grepl, "pattern");
  if (!pattern) {
    // Looks for the first unnamed argument, which need not be the first one written: in `grepl(x =
    // y, "^a")` the pattern is `"^a"`.
    for (const CallArgument &argument : matchers::collect_call_arguments(grepl)) {
      if (!argument.name) {
        pattern = argument.value;
        break;
      }
    }
  }
  // `grep` does not occur in the matched code, so it is looked up by name rather than through a
  // call node. A file with its own `grep` keeps the finding, but the fix is marked unsafe.
  const bool safe =
      matchers::string_literal_value(pattern).has_value() &&
      linter::resolves_to_default_package(context.semantic(), context.provider(), "grep");
  push_finding(kWhichGrepl, which, std::move(replacement), "grep(pattern, x)",
               "which(grepl(pattern, x))", safe, out);
}

// ----------------------------------------------------------------- rep-len

namespace {

constexpr auto kRepLenExamples = std::to_array<RuleExample>(
    {{"Direct length-limited repetition:", "y <- rep(x, length.out = n)\n"}});

constexpr RuleMetadata kRepLenMetadata{
    .id = kRepLen,
    .category = RuleCategory::Performance,
    .default_enabled = true,
    .kinds = kCallKinds,
    .fixes = kUnsafeFixes,
    .reach = RuleReach::TopLevelExpressionAndNames,
    .description = kRepLenDescription,
    .examples = kRepLenExamples,
};

/// `rep(x, length.out = n)` exactly, rewritten to `rep_len(x, n)`. Unsafe:
/// `rep_len` drops the attributes `rep` keeps (a factor becomes codes).
class RepLenRule final : public Rule {
public:
  RepLenRule() : Rule(kRepLenMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void RepLenRule::check_node(CstElement element, const RuleContext &context,
                            Diagnostics &out) const {
  // The match is on the exact callee name, so `rep_len` and `rep.int` calls are not picked up.
  const CstNode call = named_call(element, "rep");
  if (!call) {
    return;
  }
  const std::vector<CallArgument> arguments = valued_arguments(call);
  // The size test must come first, as it guards the indexing after it. Comparing the optional name
  // with `length.out` also rejects an unnamed second argument: in `rep(x, 5)` the 5 is `times`,
  // which means something else.
  if (arguments.size() != 2 || arguments[0].name || arguments[1].name != "length.out" ||
      !resolves_to_default(context, call)) {
    return;
  }
  // The name `length.out` is dropped because the length is the second parameter of `rep_len`:
  // `rep(v + 1, length.out = 10)` becomes `rep_len(v + 1, 10)`.
  std::string replacement = "rep_len(" + matchers::element_text(arguments[0].value) + ", " +
                            matchers::element_text(arguments[1].value) + ")";
  // `rep_len` drops names and attributes, so the rewrite can change values.
  push_rewrite_finding(kRepLen, call, std::move(replacement), "rep_len(x, n)",
                       "rep(x, length.out = n)", false, out);
}

// ----------------------------------------------------------------- list2df

namespace {

constexpr auto kList2DfExamples = std::to_array<RuleExample>(
    {{"A list converted directly to a data frame:", "df <- do.call(cbind.data.frame, x)\n"}});

// The 4.0 given for the example is the same bound that `r_floor_below_4_0` tests, so the two
// belong together.
constexpr RuleMetadata kList2DfMetadata{
    .id = kList2Df,
    .category = RuleCategory::Performance,
    .default_enabled = true,
    .kinds = kCallKinds,
    .fixes = kUnsafeFixes,
    .description = kList2DfDescription,
    .examples = kList2DfExamples,
    .example_compat = {.r = "4.0", .roxygen2 = {}},
};

/// `do.call(cbind.data.frame, x)`, rewritten to `list2DF(x)` (Unsafe), when
/// the R floor is unknown or at least 4.0.
class List2DfRule final : public Rule {
public:
  List2DfRule() : Rule(kList2DfMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void List2DfRule::check_node(CstElement element, const RuleContext &context,
                             Diagnostics &out) const {
  const CstNode call = named_call(element, "do.call");
  // Below 4.0 there is no `list2DF` to suggest, so the call is not reported at all, rather than
  // reported without a fix.
  if (!call || r_floor_below_4_0(context)) {
    return;
  }
  const std::vector<CallArgument> arguments = valued_arguments(call);
  // Exactly two unnamed arguments are accepted. A third, such as `quote = TRUE`, has no
  // counterpart in `list2DF` and stops the match here. The function must be the bare name
  // `cbind.data.frame`; plain `cbind` would build a matrix from a list of vectors, so it does not
  // match.
  if (arguments.size() != 2 || arguments[0].name || arguments[1].name ||
      !resolves_to_default(context, call) ||
      !is_default_ident_argument(arguments[0].value, "cbind.data.frame", context)) {
    return;
  }
  // Only the list is kept: `do.call(cbind.data.frame, parts)` becomes `list2DF(parts)`. The fix is
  // passed as unsafe because `cbind.data.frame` recycles shorter columns and splices in the
  // columns of nested data frames, which `list2DF` does not.
  std::string replacement = "list2DF(" + matchers::element_text(arguments[1].value) + ")";
  push_rewrite_finding(kList2Df, call, std::move(replacement), "list2DF(x)",
                       "do.call(cbind.data.frame, x)", false, out);
}

// ----------------------------------------------------------- length-levels

namespace {

constexpr auto kLengthLevelsExamples =
    std::to_array<RuleExample>({{"A factor's number of levels:", "n <- length(levels(x))\n"}});

constexpr RuleMetadata kLengthLevelsMetadata{
    .id = kLengthLevels,
    .category = RuleCategory::Performance,
    .default_enabled = true,
    .kinds = kCallKinds,
    .fixes = kSafeAndUnsafeFixes,
    .holds_for = kAnyOperand,
    .description = kLengthLevelsDescription,
    .examples = kLengthLevelsExamples,
};

/// `length(levels(x))`, rewritten to `nlevels(x)` (Safe unless the file makes
/// `levels` an S4 generic).
class LengthLevelsRule final : public Rule {
public:
  LengthLevelsRule() : Rule(kLengthLevelsMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

// Works inwards from `length` to `levels` to the value, and keeps only the value. The finding
// covers the outer `length` call.
void LengthLevelsRule::check_node(CstElement element, const RuleContext &context,
                                  Diagnostics &out) const {
  const CstNode length = named_call(element, "length");
  if (!length) {
    return;
  }
  const CstNode levels = named_call(matchers::sole_positional_argument(length), "levels");
  if (!levels) {
    return;
  }
  const CstElement value = matchers::sole_positional_argument(levels);
  // `value` is null when `levels` does not have exactly one unnamed argument. Both calls are
  // resolved, since a local `length` or `levels` may compute something other than a count of
  // levels.
  if (!value || !resolves_to_default(context, length) || !resolves_to_default(context, levels)) {
    return;
  }
  // `length(levels(df$g))` becomes `nlevels(df$g)`.
  std::string replacement = "nlevels(" + matchers::element_text(value) + ")";
  // Base `nlevels()` calls base `levels()`: where the file makes `levels` an
  // S4 generic, its own call dispatches to the methods and `nlevels()` does
  // not.
  const bool safe = !context.s4_generic_names().contains("levels");
  push_rewrite_finding(kLengthLevels, length, std::move(replacement), "nlevels(x)",
                       "length(levels(x))", safe, out);
}

// ------------------------------------------------------------ matrix-apply

namespace {

constexpr auto kMatrixApplyExamples = std::to_array<RuleExample>(
    {{"Dedicated matrix row and column helpers:", "totals <- apply(x, 1, sum)\n"}});

constexpr RuleMetadata kMatrixApplyMetadata{
    .id = kMatrixApply,
    .category = RuleCategory::Performance,
    .default_enabled = true,
    .kinds = kCallKinds,
    .fixes = kUnsafeFixes,
    .reach = RuleReach::TopLevelExpressionAndNames,
    .description = kMatrixApplyDescription,
    .examples = kMatrixApplyExamples,
};

/// `apply(x, 1 or 2, sum or mean)`, with an optional `na.rm = `, rewritten
/// to `rowSums`, `colSums`, `rowMeans` or `colMeans` (Unsafe).
class MatrixApplyRule final : public Rule {
public:
  MatrixApplyRule() : Rule(kMatrixApplyMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void MatrixApplyRule::check_node(CstElement element, const RuleContext &context,
                                 Diagnostics &out) const {
  const CstNode call = named_call(element, "apply");
  if (!call) {
    return;
  }
  const std::vector<CallArgument> arguments = valued_arguments(call);
  // The size test protects the indexing up to the third entry. The first three must be unnamed
  // because their roles are read from their positions: data, margin, function.
  if (arguments.size() < 3 || arguments.size() > 4 || arguments[0].name || arguments[1].name ||
      arguments[2].name) {
    return;
  }
  const bool has_na_rm = arguments.size() == 4;
  // `apply` hands extra arguments on to the function, and `na.rm` is the one the helpers also
  // take. `apply(x, 1, mean, trim = 0.1)` stops here, as does an unnamed fourth argument.
  if (has_na_rm && arguments[3].name != "na.rm") {
    return;
  }
  const CstElement margin = arguments[1].value;
  // A margin such as `c(1, 2)` is a node, not a token, and has no single helper to replace it.
  if (!margin.is_token()) {
    return;
  }
  const std::string_view margin_text = margin.as_token().text();
  // The margin is compared as written, not evaluated. A variable that happens to hold 1 is left
  // alone, because the choice between row and column helpers must be certain from the source.
  if (margin_text != "1" && margin_text != "2" && margin_text != "1L" && margin_text != "2L") {
    return;
  }
  // Views a string literal, so it remains valid for the rest of the method. It forms the helper's
  // name and later selects the function shown in the message.
  std::string_view suffix;
  if (is_default_ident_argument(arguments[2].value, "sum", context)) {
    suffix = "Sums";
  } else if (is_default_ident_argument(arguments[2].value, "mean", context)) {
    suffix = "Means";
  } else {
    return;
  }
  if (!resolves_to_default(context, call)) {
    return;
  }
  // The accepted margins start with 1 or 2, so the first character decides. `apply(m, 2L, mean,
  // na.rm = TRUE)` gives `col` + `Means`, and the replacement becomes `colMeans(m, na.rm = TRUE)`.
  const std::string helper =
      std::string(margin_text.starts_with('1') ? "row" : "col") + std::string(suffix);
  std::string replacement = helper + "(" + matchers::element_text(arguments[0].value);
  if (has_na_rm) {
    replacement += ", na.rm = " + matchers::element_text(arguments[3].value);
  }
  replacement += ")";
  // Only the first character of the margin is shown, so `2L` appears as `2` in the message:
  // `apply(x, 2, mean)`.
  const std::string replaced =
      fmt::format("apply(x, {}, {})", margin_text.substr(0, 1), suffix == "Sums" ? "sum" : "mean");
  push_rewrite_finding(kMatrixApply, call, std::move(replacement), helper + "(x)", replaced, false,
                       out);
}

// ------------------------------------------------------------- system-file

namespace {

constexpr auto kSystemFileExamples = std::to_array<RuleExample>(
    {{"Path components passed directly to `system.file`:",
      "p <- system.file(file.path(\"a\", \"b\"), package = \"pkg\")\n"}});

constexpr RuleMetadata kSystemFileMetadata{
    .id = kSystemFile,
    .category = RuleCategory::Performance,
    .default_enabled = true,
    .kinds = kCallKinds,
    .fixes = kSafeAndUnsafeFixes,
    .holds_for = kAnyOperand,
    .reach = RuleReach::TopLevelExpressionAndNames,
    .description = kSystemFileDescription,
    .examples = kSystemFileExamples,
};

/// `system.file(file.path(...), package = p)` and
/// `file.path(system.file(package = p), ...)`, flattened into one
/// `system.file(..., package = p)`. The first is Safe; the second Unsafe,
/// since `system.file` gives "" for a file that does not exist where
/// `file.path` builds its path anyway. An inner `file.path` with a named
/// argument (`fsep = "\\"`) is not flattened.
class SystemFileRule final : public Rule {
public:
  SystemFileRule() : Rule(kSystemFileMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void SystemFileRule::check_node(CstElement element, const RuleContext &context,
                                Diagnostics &out) const {
  // Unlike the other rules this one accepts two outer callees, so it reads the callee's name once
  // and branches on it instead of calling `named_call`.
  const CstNode outer = element.as_node();
  const std::optional<ast::CallExpr> outer_expr = ast::CallExpr::cast(outer);
  if (!outer_expr) {
    return;
  }
  const std::optional<std::string_view> outer_name = outer_expr->callee_name();
  if (!outer_name) {
    return;
  }
  const std::vector<CallArgument> outer_arguments = valued_arguments(outer);
  // Both branches fill these same variables: the inner call, the path components in output order,
  // the package value and the safety of the fix. The code after the branches relies on that and no
  // longer needs to know the nesting, except to word the message.
  CstNode inner;
  std::vector<CstElement> components;
  CstElement package;
  bool safe = true;
  if (*outer_name == "system.file") {
    // system.file(file.path(a, b), package = p)
    if (outer_arguments.size() != 2 || outer_arguments[0].name ||
        outer_arguments[1].name != "package") {
      // The order is fixed too: `system.file(package = p, file.path(a, b))` is not matched.
      return;
    }
    inner = named_call(outer_arguments[0].value, "file.path");
    if (!inner) {
      return;
    }
    for (const CallArgument &argument : matchers::collect_call_arguments(inner)) {
      // A named argument is either `fsep`, which changes the separator
      // `system.file` would use, or a name that `system.file` would match
      // to its own parameters (`p` to `package`): not a path component.
      if (argument.name) {
        return;
      }
      // An entry without a value adds no component here. The check for empty arguments further
      // down then withholds the fix.
      if (argument.value) {
        components.push_back(argument.value);
      }
    }
    package = outer_arguments[1].value;
  } else if (*outer_name == "file.path") {
    // file.path(system.file(package = p), a, b)
    if (outer_arguments.size() < 2 ||
        std::ranges::any_of(outer_arguments, [](const CallArgument &argument) {
          return argument.name.has_value();
        })) {
      return;
    }
    inner = named_call(outer_arguments[0].value, "system.file");
    if (!inner) {
      return;
    }
    const std::vector<CallArgument> inner_arguments = valued_arguments(inner);
    // The inner call may hold `package` and nothing else. `system.file("a", package = p)` already
    // names a file, so it is not this shape.
    if (inner_arguments.size() != 1 || inner_arguments[0].name != "package") {
      return;
    }
    // Starts at 1 because entry 0 is the `system.file` call itself. At least two arguments were
    // required above, so there is at least one component.
    for (std::size_t i = 1; i < outer_arguments.size(); ++i) {
      components.push_back(outer_arguments[i].value);
    }
    package = inner_arguments[0].value;
    // `system.file` keeps only the files that exist and gives "" for none,
    // where `file.path` builds every path: the result can differ.
    safe = false;
  } else {
    return;
  }
  // `components` is empty for `system.file(file.path(), package = p)`, where there is no path to
  // pass on. Both calls must resolve to base R, because one is dropped and the other takes over
  // its arguments.
  if (components.empty() || !resolves_to_default(context, outer) ||
      !resolves_to_default(context, inner)) {
    return;
  }
  // R refuses an empty argument to either call, which the flattening would
  // drop; and what `...` holds is not known to be path components: a
  // `package`, `lib.loc` or `mustWork` in it would bind to `system.file`'s
  // own parameters once flattened. The finding stays, without a fix.
  const bool withheld = has_empty_argument(outer) || has_empty_argument(inner) ||
                        std::ranges::any_of(components, [](CstElement component) {
                          return is_dots_value(component);
                        });
  if (withheld) {
    // Goes to `push_finding` directly, since `push_rewrite_finding` cannot express a missing
    // replacement.
    push_finding(kSystemFile, outer, std::nullopt, "system.file(..., package = pkg)",
                 *outer_name == "system.file" ? "system.file(file.path(...), package = pkg)"
                                              : "file.path(system.file(package = pkg), ...)",
                 safe, out);
    return;
  }
  std::string replacement = "system.file(";
  // Each component brings its own trailing comma, and `package` closes the list, so no separator
  // has to be trimmed. `file.path(system.file(package = p), "a", "b")` becomes `system.file("a",
  // "b", package = p)`. Writing `package` by name keeps it from being taken as one more path
  // component.
  for (const CstElement component : components) {
    replacement += matchers::element_text(component);
    replacement += ", ";
  }
  replacement += "package = " + matchers::element_text(package) + ")";
  push_rewrite_finding(kSystemFile, outer, std::move(replacement),
                       "system.file(..., package = pkg)",
                       *outer_name == "system.file" ? "system.file(file.path(...), package = pkg)"
                                                    : "file.path(system.file(package = pkg), ...)",
                       safe, out);
}

// --------------------------------------------------------------- factories

std::unique_ptr<Rule> make_which_grepl_rule() { return std::make_unique<WhichGreplRule>(); }
// The rule classes sit in unnamed namespaces and cannot be named from other files, so these
// factories are how other code obtains them. The caller owns the returned rule.
std::unique_ptr<Rule> make_rep_len_rule() { return std::make_unique<RepLenRule>(); }
std::unique_ptr<Rule> make_list2df_rule() { return std::make_unique<List2DfRule>(); }
std::unique_ptr<Rule> make_length_levels_rule() { return std::make_unique<LengthLevelsRule>(); }
std::unique_ptr<Rule> make_matrix_apply_rule() { return std::make_unique<MatrixApplyRule>(); }
std::unique_ptr<Rule> make_system_file_rule() { return std::make_unique<SystemFileRule>(); }

} // namespace orvex::linter::rules::performance
