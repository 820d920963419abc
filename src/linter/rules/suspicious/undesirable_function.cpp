// `undesirable-function`: a call of a function the project has banned.
#include "src/linter/rule.hpp"

#include <array>
#include <optional>
#include <string>

#include "orvex-parser/ast/nodes.hpp"
#include "src/config/lint_config.hpp"
#include "src/linter/rule_queries.hpp"

namespace orvex::linter::rules::suspicious {

namespace {

// Used both in the metadata and in the diagnostic built below, so a finding carries the same id
// that the metadata states.
constexpr std::string_view kId = "undesirable-function";

// Copied unaltered into the rules document, so it has to stay valid Markdown, and `make bless`
// must be run after an edit.
constexpr std::string_view kDescription =
    R"(Flag a call to a function the project has banned, with the configured alternative as the suggestion.

The table of banned names and their advice is set in `[lint.rules.undesirable-function]`: `functions` replaces the built-in set, and `extend-functions` adds names to whichever set is in force (its advice wins for a name listed in both). An entry with empty advice is reported without a suggestion.

The built-in set covers base-R functions that change global state, such as `attach`, `detach`, `setwd`, `sink`, `options`, `par`, `Sys.setenv` and `Sys.setlocale`, functions that change the installed libraries or load code at run time (`.libPaths`, `install.packages`, `source`), and the debugging entry points `debug`, `debugonce`, `undebug`, `trace` and `untrace`. `browser()` is left to the rule `browser`.

A base-R name is flagged only when the call reaches the default package: a function of the same name defined in the file, or a call written `pkg::name`, is skipped. Any other configured name is flagged, also after `pkg::`, unless the file binds the name itself.

There is no fix: the rule knows the call is unwanted, not what should replace it.
)";

constexpr std::array kKinds{cst::CstKind::CALL_EXPR};
constexpr auto kExamples = std::to_array<RuleExample>(
    {{"`attach()` is in the built-in set — it puts a data frame's columns on the search "
      "path, so later code silently depends on load order:",
      "attach(mtcars)\nmean(mpg)\n"}});

// `fixes` is left unset, in keeping with a rule that only gives advice.
constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Suspicious,
    .default_enabled = false,
    .kinds = kKinds,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports the callee of a call whose name is in the configured table of
/// undesirable functions (`extend-functions` first, then `functions`, the
/// built-in set unless configured), with the table's advice as the
/// suggestion. A base-R name counts only when the call reaches the default
/// package; any other name only when the file does not bind it. No fix.
class UndesirableFunctionRule final : public Rule {
public:
  UndesirableFunctionRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void UndesirableFunctionRule::check_node(cst::CstElement element, const RuleContext &context,
                                         Diagnostics &out) const {
  const std::optional<ast::CallExpr> call = ast::CallExpr::cast(element.as_node());
  if (!call) {
    return;
  }
  // A callee without a name cannot be looked up in the table, so such a call is passed over.
  const std::optional<std::string_view> name = call->callee_name();
  if (!name) {
    return;
  }
  // The lookup comes before the semantic queries, so a call of an unlisted name costs nothing
  // more. No value means the name is not banned, while an empty string means it is banned without
  // advice; the two must stay distinct.
  const std::optional<std::string_view> advice =
      config::advice_for(context.undesirable_functions(), *name);
  if (!advice) {
    return;
  }
  const semantic::SemanticModel &model = context.semantic();
  const cst::CstToken callee = call->callee_name_token();
  // The two kinds of name need opposite evidence. `setwd("x")` is kept only if the call is shown
  // to reach the default package, whereas a configured name outside base R is kept unless a
  // binding in the file is found.
  if (context.provider().is_base_symbol(*name)) {
    if (!linter::node_resolves_to_default_package(model, context.provider(), call->node())) {
      return;
    }
  } else if (!callee ||
             linter::is_locally_bound_at(model, callee.span().start, callee.span().end)) {
    // Without a name token there is no position at which to ask for a binding, so that call is
    // dropped too.
    return;
  }
  // Only a base-R name can arrive here without a token, since the other branch has returned by
  // then; the whole call is marked instead.
  const cst::TextSpan range = callee ? callee.span() : call->node().span();
  std::optional<std::string> suggestion;
  // Advice `use with()` for `attach` becomes "Avoid `attach()`: use with()."; the full stop is
  // added here.
  if (!advice->empty()) {
    suggestion = "Avoid `" + std::string(*name) + "()`: " + std::string(*advice) + ".";
  }
  // The view handed over points into `suggestion`, which is therefore declared outside the `if`
  // and must outlive this call.
  out.push_back(
      make_diagnostic(kId, range, "call to undesirable function `" + std::string(*name) + "`",
                      suggestion ? std::optional<std::string_view>(*suggestion) : std::nullopt));
}

// The class above sits in an unnamed namespace, so other files get the rule through this function.
std::unique_ptr<Rule> make_undesirable_function_rule() {
  return std::make_unique<UndesirableFunctionRule>();
}

} // namespace orvex::linter::rules::suspicious
