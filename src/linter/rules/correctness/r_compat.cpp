// `r-compat`: syntax newer than the project's minimum supported R version.
#include "src/linter/rule.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "orvex-base/ascii.hpp"
#include "orvex-base/error.hpp"
#include "orvex-parser/ast/elements.hpp"
#include "src/config/format_config.hpp"

namespace orvex::linter::rules::correctness {

namespace {

constexpr std::string_view kId = "r-compat";

constexpr std::string_view kDescription =
    R"doc(Flag syntax newer than the project's minimum supported R version.

The floor is `[compat] r` in `orvex.toml`; when that key is unset, it is the `Depends: R (>= …)` entry of the package `DESCRIPTION`. With neither, the rule stays silent.

Each of these is a syntax error on an older R, so the whole file fails to parse there:
- raw strings (`r"(…)"`) need R 4.0.0;
- the native pipe `|>` and the lambda shorthand `\(x)` need R 4.1.0;
- the pipe placeholder `_` needs R 4.2.0.

Only the lambda carries a fix, since `function(x)` is its exact meaning. The pipe and raw strings have no drop-in textual equivalent, so those findings are report-only.
)doc";

constexpr std::string_view kSuggestion =
    "Raise the floor (`[compat] r` in `orvex.toml`, or `Depends: R (>= …)` in `DESCRIPTION`) or "
    "rewrite with older syntax.";

// One row of the feature table: what the token is and the R version that
// first parses it.
struct Feature {
  std::string_view label;
  std::string_view required;
  bool lambda = false;
};

constexpr Feature kPlaceholder{"the pipe placeholder `_`", "4.2.0"};
constexpr Feature kRawString{"a raw string literal", "4.0.0"};
constexpr Feature kPipe{"the native pipe `|>`", "4.1.0"};
constexpr Feature kLambda{"the lambda shorthand `\\(…)`", "4.1.0", true};

// `r"…"`, `R'…'` and their delimiters: an `r` of either case, then a
// quote. Both are ASCII, so the first two bytes decide.
bool is_raw_string(std::string_view text) noexcept {
  return text.size() >= 2 && (text[0] == 'r' || text[0] == 'R') &&
         (text[1] == '"' || text[1] == '\'');
}

std::optional<Feature> feature_of(cst::CstToken token) noexcept {
  const std::string_view text = token.text();
  switch (ast::element_kind(token)) {
  case cst::CstKind::IDENT:
    return text == "_" ? std::optional(kPlaceholder) : std::nullopt;
  case cst::CstKind::STRING:
    return is_raw_string(text) ? std::optional(kRawString) : std::nullopt;
  case cst::CstKind::PIPE:
    return kPipe;
  case cst::CstKind::FUNCTION_KW:
    return text == "\\" ? std::optional(kLambda) : std::nullopt;
  default:
    return std::nullopt;
  }
}

// True when `c`, right before the `\`, would run into the word `function`:
// `else\(x) x` must not become `elsefunction(x) x`. Bytes of multi-byte
// characters count, since R names may hold letters of any script.
bool continues_name(char c) noexcept {
  const auto byte = static_cast<unsigned char>(c);
  return ascii::is_alnum(byte) || c == '.' || c == '_' || byte >= 0x80;
}

constexpr std::array kKinds{cst::CstKind::PIPE, cst::CstKind::FUNCTION_KW, cst::CstKind::STRING,
                            cst::CstKind::IDENT};
constexpr auto kExamples = std::to_array<RuleExample>(
    {{"The native pipe under a declared `R (>= 4.0)` floor (`r = \"4.0\"` under `[compat]` in "
      "`orvex.toml`):",
      "y <- c(1, 2) |> sum()\nprint(y)\n"}});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Correctness,
    .default_enabled = true,
    .kinds = kKinds,
    .fixes = kSafeFixes,
    .holds_for = kAnyOperand,
    .description = kDescription,
    .examples = kExamples,
    .example_compat = {"4.0", std::nullopt},
};

/// Reports raw strings (R 4.0.0), the native pipe and the lambda shorthand
/// (R 4.1.0) and the pipe placeholder (R 4.2.0) when the project's R floor
/// is older; silent without a floor. Only the lambda has a fix: `\` becomes
/// `function`.
class RCompatRule final : public Rule {
public:
  RCompatRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void RCompatRule::check_node(cst::CstElement element, const RuleContext &context,
                             Diagnostics &out) const {
  const cst::CstToken token = element.as_token();
  if (!token) {
    return;
  }
  const std::optional<Feature> feature = feature_of(token);
  if (!feature) {
    return;
  }
  const std::optional<VersionNumber> floor = context.effective_r_version();
  if (!floor) {
    return;
  }
  const std::optional<VersionNumber> required = parse_version(feature->required);
  check_invariant(required.has_value(), "table versions are valid");
  if (!(*floor < *required)) {
    return;
  }
  const cst::TextSpan range = token.span();
  std::optional<Fix> fix;
  if (feature->lambda) {
    const std::string_view text = context.text();
    const bool joins_before = range.start > 0 && continues_name(text[range.start - 1]);
    fix = Fix::safe(range.start, range.end, joins_before ? " function" : "function",
                    "Replace `\\` with `function`");
  }
  out.push_back(
      make_diagnostic(kId, range,
                      fmt::format("{} requires R >= {}, but this project supports R >= {}",
                                  feature->label, feature->required, display_version(*floor)),
                      kSuggestion, std::move(fix)));
}

std::unique_ptr<Rule> make_r_compat_rule() { return std::make_unique<RCompatRule>(); }

} // namespace orvex::linter::rules::correctness
