// `misplaced-suppression`, a rule over the file's suppression directives.
#include "src/linter/rule.hpp"

#include "src/linter/rules/meta/meta_rule.hpp"

namespace orvex::linter::rules::meta {

namespace {

constexpr std::string_view kId = "misplaced-suppression";

constexpr std::string_view kDescription =
    R"(Flags an `# orvex` directive written where it can never take effect.

An `# orvex-format` directive is honoured in statement lists (the top level and a block body), where the formatter can splice source back verbatim; between two call arguments it marks nothing. An `# orvex-lint on` with no open region closes nothing, usually because its `off` used another prefix (`# orvex off` and `# orvex-lint off` are separate regions). Both fail silently.

The finding is report-only, since moving the comment would guess which statement was meant.
)";

// True when the comment at `range` is a statement of its own: a COMMENT
// token spanning exactly the range whose parent is the root or a block.
bool stands_as_statement(cst::CstNode root, cst::TextSpan range) {
  // With no tree there is no token to look up; the caller treats false as misplaced and reports
  // the directive.
  if (root.tree() == nullptr) {
    return false;
  }
  // The lookup goes by the start offset alone, so the kind and the exact span are both compared
  // before the token is taken to be the directive's comment.
  const cst::CstToken token = root.tree()->token_at_offset(range.start);
  if (!token || token.raw_kind() != static_cast<cst::RawKind>(cst::CstKind::COMMENT) ||
      token.span() != range) {
    return false;
  }
  // The direct parent decides. In `f(a = 1, # orvex-format skip: ... b = 2)` the comment sits
  // inside the call, not directly under the root or a block, so the answer is false.
  const cst::CstNode parent = token.parent();
  return parent && (parent.raw_kind() == static_cast<cst::RawKind>(cst::CstKind::ROOT) ||
                    parent.raw_kind() == static_cast<cst::RawKind>(cst::CstKind::BLOCK_EXPR));
}

constexpr auto kExamples = std::to_array<RuleExample>(
    {{"The formatter acts on whole statements, so a directive between two arguments "
      "marks nothing:",
      "f(\n  a = 1,\n  # orvex-format skip: hand-aligned\n  b = 2\n)\n"},
     {"An `on` closes only a region opened with the same prefix, so this one closes "
      "nothing:",
      "# orvex off\nx <- 1\n# orvex-lint on\ny <- 2\n"}});

// No `fixes` entry is set, in keeping with check_file, which attaches no fix to either finding.
constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Meta,
    .default_enabled = true,
    .description = kDescription,
    .examples = kExamples,
};

class MisplacedSuppressionRule final : public Rule {
public:
  MisplacedSuppressionRule() : Rule(kMetadata) {}

  void check_file(const RuleContext &context, Diagnostics &out) const override {
    using suppression::DirectiveAction;
    using suppression::DirectiveScope;
    for (const suppression::SuppressionDirective &directive : context.suppressions().directives) {
      // An `on` is judged by its pairing alone. The `continue` covers paired ones too, so no `on`
      // reaches the placement test below.
      if (directive.action == DirectiveAction::On) {
        // Pairing is already recorded on the directive. After `# orvex off`, an `# orvex-lint on`
        // stays unpaired because the prefixes differ, and it is reported.
        if (!directive.paired) {
          out.push_back(make_diagnostic(
              kId, directive.comment_range, "this `on` closes no open region, so it does nothing",
              "open one first, with the same prefix: `# orvex-lint off <rule>: <reason>`"));
        }
        continue;
      }
      // Placement matters only to the formatter, so whole-file and `orvex-lint` directives are let
      // through. What remains is `skip` and `off` under `orvex` or `orvex-format`; plain `orvex`
      // is included because it addresses the formatter as well.
      if (directive.action == DirectiveAction::SkipFile ||
          directive.scope == DirectiveScope::Lint) {
        continue;
      }
      if (!stands_as_statement(context.root(), directive.comment_range)) {
        out.push_back(
            make_diagnostic(kId, directive.comment_range,
                            "the formatter ignores a directive here; it acts on whole statements",
                            "move it above the statement, at the top level or in a block body"));
      }
    }
  }
};

} // namespace

std::unique_ptr<Rule> make_misplaced_suppression_rule() {
  return std::make_unique<MisplacedSuppressionRule>();
}

} // namespace orvex::linter::rules::meta
