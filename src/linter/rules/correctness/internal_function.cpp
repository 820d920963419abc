// `internal-function`: `pkg:::name`, a reach into another package's internals.
#include "src/linter/rule.hpp"

#include <array>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/ast/tokens.hpp"
#include "src/semantic/call_knowledge.hpp"

namespace orvex::linter::rules::correctness {

namespace {

constexpr std::string_view kId = "internal-function";

constexpr std::string_view kDescription =
    R"(Flag `pkg:::name`, which reaches past a package's namespace to an object it never exported.

An unexported object carries no compatibility promise: it has no documentation and no deprecation cycle, and it can change or disappear in any patch release of its package, with the breakage showing only at run time. CRAN's policy also bars a package from using `:::` on a package it lists in its own `Depends`, `Imports` or `Suggests`.

The exported form `pkg::name` is never flagged. A package reaching into its own internals is skipped: `mypkg:::helper` is redundant in `R/` and the usual way to test an unexported function in `tests/`. The enclosing package's name is read from its `DESCRIPTION`. Quoted code and formulas are data, not calls, and are skipped too: `quote(pkg:::f(x))`.

There is no autofix: rewriting `:::` to `::` would turn a working call into an error as soon as the code is loaded.
)";

// The `Package` of the package the file belongs to: the project's facts
// when the context carries them, else the nearest DESCRIPTION on disk.
const std::optional<std::string> &enclosing_package(const RuleContext &context) {
  if (const auto *facts = context.project().description_facts; facts != nullptr) {
    return facts->package;
  }
  return context.package_name();
}

constexpr std::array kKinds{cst::CstKind::BINARY_EXPR};
constexpr auto kExamples = std::to_array<RuleExample>(
    {{"Calling an unexported function through `:::`:", "utils:::.getHelpFile(path)\n"}});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Correctness,
    .default_enabled = true,
    .kinds = kKinds,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports each `pkg:::name` access unless `pkg` is the package the file
/// belongs to (its name read from the package's DESCRIPTION). `pkg::name`
/// is never reported. No fix.
class InternalFunctionRule final : public Rule {
public:
  InternalFunctionRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

// True when `node` stands in the arguments of a quoting call or in a
// formula: that code is data, a call that may never run, or run where the
// object exists (`quote(pkg:::f(x))`, `~ pkg:::g(y)`).
bool in_quoted_code(cst::CstNode node) {
  cst::CstNode child = node;
  for (cst::CstNode at = node.parent(); at; child = at, at = at.parent()) {
    const cst::CstKind kind = ast::element_kind(at);
    if (kind == cst::CstKind::CALL_EXPR) {
      // Its arguments, not its callee: `rlang:::expr(x)` is a call.
      const std::optional<ast::CallExpr> call = ast::CallExpr::cast(at);
      const std::optional<std::string_view> name = call->callee_name();
      if (name && semantic::quoting_call_kind(*name) && call->arg_list() == child) {
        return true;
      }
    } else if ((kind == cst::CstKind::BINARY_EXPR || kind == cst::CstKind::UNARY_EXPR) &&
               ast::token_of_kind(at, cst::CstKind::TILDE)) {
      return true;
    }
  }
  return false;
}

} // namespace

void InternalFunctionRule::check_node(cst::CstElement element, const RuleContext &context,
                                      Diagnostics &out) const {
  const std::optional<ast::BinaryExpr> binary = ast::BinaryExpr::cast(element.as_node());
  if (!binary) {
    return;
  }
  const std::optional<ast::NamespaceAccess> access = binary->namespace_access();
  if (!access || access->op == 0) {
    return;
  }
  if (const std::optional<std::string> &own = enclosing_package(context);
      own && *own == access->package) {
    return;
  }
  if (in_quoted_code(binary->node())) {
    return;
  }
  const cst::TextSpan package = access->package_token.span();
  const cst::TextSpan name = access->name_token.span();
  const cst::TextSpan range{std::min(package.start, name.start), std::max(package.end, name.end)};
  out.push_back(make_diagnostic(
      kId, range,
      fmt::format(
          "`{}:::{}` uses an unexported object, which may change or disappear without notice",
          access->package, access->name),
      fmt::format("Use an exported function from `{}`, or ask upstream to export `{}`.",
                  access->package, access->name),
      std::nullopt));
}

std::unique_ptr<Rule> make_internal_function_rule() {
  return std::make_unique<InternalFunctionRule>();
}

} // namespace orvex::linter::rules::correctness
