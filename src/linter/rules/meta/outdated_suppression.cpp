// `outdated-suppression`, a rule over the file's suppression directives.
#include "src/linter/rule.hpp"

#include <array>
#include <fmt/format.h>

#include "src/linter/registry.hpp"
#include "src/linter/rules/matchers/comment_removal.hpp"
#include "src/linter/rules/meta/meta_rule.hpp"

namespace orvex::linter::rules::meta {

namespace {

constexpr std::string_view kId = "outdated-suppression";

constexpr std::string_view kDescription =
    R"(Flags an `# orvex-lint` directive that suppressed nothing on this run — the code it was written for has changed, but the directive stayed.

A stale suppression is misleading, since it asserts that orvex is wrong where orvex says nothing, and a trap, since it silences a real finding if the shape comes back. The fix deletes the directive.

To leave a merely dormant directive alone, the rule fires only when the named rule ran with everything it needs (a rule excluded by `select` or `ignore`, or off by default, leaves its directives alone, and so does `undefined-symbol` when no package index is loaded), or when the directive is dangling, with no code after it. Directives naming no rule are left to `blanket-suppression`, and ids that no rule has to `misnamed-suppression`.
)";

// Whether the named rule had everything it needs to find what the directive
// was written for. Without a package index `undefined-symbol` cannot tell an
// undefined name from a package's export, so it stays silent and its
// directives are not proved stale.
bool rule_ran_with_full_data(std::string_view rule, const RuleContext &context) {
  // A rule that is switched off reports nothing whatever the code looks like, so its silence
  // proves nothing about the directive.
  if (!context.rule_enabled(rule)) {
    return false;
  }
  // Both conditions are needed: a resolution result must exist and the package index must be
  // loaded. If either is missing, the directive is kept.
  if (rule == "undefined-symbol") {
    return context.project().resolution != nullptr && context.project().package_index_loaded;
  }
  return true;
}

constexpr auto kExamples = std::to_array<RuleExample>(
    {{"`x` is read, so `unused-binding` finds nothing and the directive is dead:",
      "# orvex-lint skip unused-binding: no longer needed\nx <- 1\nprint(x)\n"}});
// The example names `unused-binding`, and a directive with code after it is reported only while
// its rule is enabled, so that rule is listed to run along with this one.
constexpr auto kExampleExtraRules = std::to_array<std::string_view>({"unused-binding"});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Meta,
    .default_enabled = true,
    .fixes = kSafeFixes,
    .holds_for = kNoOperand,
    .description = kDescription,
    .examples = kExamples,
    .example_extra_rules = kExampleExtraRules,
};

// Works from check_suppressions instead of check_file, because it needs to know which directives
// silenced something, and that is settled only once the other findings exist.
class OutdatedSuppressionRule final : public Rule {
public:
  OutdatedSuppressionRule() : Rule(kMetadata) {}

  // `used` runs parallel to the directives list: `used[i]` tells whether directive i suppressed a
  // finding. Reordering or filtering either one alone would blame the wrong directive.
  void check_suppressions(const RuleContext &context, std::span<const bool> used,
                          Diagnostics &out) const override {
    const auto &directives = context.suppressions().directives;
    for (std::size_t i = 0; i < directives.size(); ++i) {
      const suppression::SuppressionDirective &directive = directives[i];
      // Unnamed directives and unknown ids belong to other rules, so one comment is not reported
      // twice for the same cause. An index past the end of `used` counts as unused, which also
      // keeps the read within bounds.
      if (!directive.rule.is_named() || !is_known_rule_id(directive.rule.word) ||
          (i < used.size() && used[i])) {
        continue;
      }
      std::string body;
      // Tested before the rule's state, so a `skip` with no code after it is reported even when
      // the named rule is disabled or lacks data: it has no target under any configuration.
      if (directive.action == suppression::DirectiveAction::Skip &&
          directive.target.kind == suppression::SuppressionTarget::Kind::None) {
        body = fmt::format("`{}` is suppressed here, but no code follows this directive",
                           directive.rule.word);
      } else if (rule_ran_with_full_data(directive.rule.word, context)) {
        body = fmt::format("`{}` reports nothing here; this suppression is no longer needed",
                           directive.rule.word);
      } else {
        // The rule could not have spoken, so the directive may be dormant rather than stale and is
        // left alone.
        continue;
      }
      // The finding marks the comment itself, while the fix deletes a span worked out from the
      // surrounding text, which need not equal the comment's range.
      const cst::TextSpan removal = matchers::comment_removal_span(
          context.text(), directive.comment_range.start, directive.comment_range.end);
      out.push_back(
          make_diagnostic(kId, directive.comment_range, std::move(body), std::nullopt,
                          Fix::safe(removal.start, removal.end, "", "Remove the suppression")));
    }
  }
};

} // namespace

std::unique_ptr<Rule> make_outdated_suppression_rule() {
  return std::make_unique<OutdatedSuppressionRule>();
}

} // namespace orvex::linter::rules::meta
