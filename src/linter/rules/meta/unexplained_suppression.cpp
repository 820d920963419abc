// `unexplained-suppression`, a rule over the file's suppression directives.
#include "src/linter/rule.hpp"

#include "src/linter/rules/meta/meta_rule.hpp"

namespace orvex::linter::rules::meta {

namespace {

constexpr std::string_view kId = "unexplained-suppression";

constexpr std::string_view kDescription =
    R"(Flags an `# orvex` directive that carries no reason — the text after the `:`.

A directive is a standing claim that the tool is wrong at this spot; without a reason the next reader cannot tell a considered exception from noise, so it becomes permanent. An `# orvex-lint on` is exempt, since its `off` gave the reason.

Disabled by default, because requiring reasons is a house style: enable it with `select`. The finding is report-only, since inventing a reason would fabricate a justification.
)";

constexpr auto kExamples =
    std::to_array<RuleExample>({{"The directive says what to silence, but not why:",
                                 "# orvex-lint skip unused-binding\nx <- 1\n"}});

// Off unless selected, and with no `fixes` entry, since check_file only reports.
constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Meta,
    .default_enabled = false,
    .description = kDescription,
    .examples = kExamples,
};

// Reads only the directives that parsed. Comments in the malformed list are not looked at here;
// `misnamed-suppression` reports those.
class UnexplainedSuppressionRule final : public Rule {
public:
  UnexplainedSuppressionRule() : Rule(kMetadata) {}

  void check_file(const RuleContext &context, Diagnostics &out) const override {
    for (const suppression::SuppressionDirective &directive : context.suppressions().directives) {
      // Only the presence of a reason is tested, not its wording. With `on` exempt, the check
      // covers `skip`, `off` and `skip-file` under each of the prefixes, whether or not a rule is
      // named.
      if (directive.reason || directive.action == suppression::DirectiveAction::On) {
        continue;
      }
      // The range is the whole comment, because there is no reason text to point at.
      out.push_back(
          make_diagnostic(kId, directive.comment_range, "this suppression gives no reason",
                          "add one after the rule: `# orvex-lint skip <rule>: <reason>`"));
    }
  }
};

} // namespace

std::unique_ptr<Rule> make_unexplained_suppression_rule() {
  return std::make_unique<UnexplainedSuppressionRule>();
}

} // namespace orvex::linter::rules::meta
