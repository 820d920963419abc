// `duplicated-arguments`: a call that supplies one argument name twice.
#include "src/linter/rule.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <unordered_set>

#include <fmt/format.h>

#include "orvex-parser/ast/nodes.hpp"
#include "src/linter/rules/correctness/binding_support.hpp"
#include "src/linter/rules/matchers/matchers.hpp"
#include "src/project_graph/external_resolution.hpp"
#include "src/project_graph/project_graph.hpp"
#include "src/semantic/default_formals.hpp"
#include "src/semantic/symbols.hpp"

namespace orvex::linter::rules::correctness {

namespace {

using cst::CstElement;
using cst::CstKind;
using cst::CstNode;
using cst::CstToken;

constexpr std::string_view kId = "duplicated-arguments";

// The packages whose closures the formals table lists.
constexpr std::array<std::string_view, 7> kDefaultPackages = {
    "base", "utils", "stats", "methods", "datasets", "graphics", "grDevices"};

constexpr std::string_view kDescription =
    R"(Flag a call that supplies the same argument name more than once (`f(a = 1, a = 2)`).

It is the call-side sibling of `duplicate-formal`. A repeated name is only an error where R matches it to a formal of a closure: with `f <- function(a, b) 1`, `f(a = 1, a = 2)` fails with "formal argument "a" matched by multiple actual arguments". Functions that collect their arguments in `...` accept the repetition: `c(i = 1, i = 2)`, `list(a = 1, a = 2)`, `div(class = "a", class = "b")` and `mutate(y = 2, y = y + 1)` are all valid R. So the rule reports a repeated name only when the callee's formals are known (a closure of R's default packages, a function defined in the file, or one of the package's own functions) and R's matching binds the name to a formal twice: exactly (`paste("a", sep = "", sep = "-")`), or as a prefix of a formal before `...` that no argument names in full (`g(a = 1, a = 2)` with `g <- function(abc, ...) 1`). It is a warning with no autofix: which of the two values should stay is for the author to decide.

Names are compared exactly, after removing the quotes of a quoted name (`"a" = 2` repeats `a`); positional arguments have no name and are never counted. A call whose callee cannot be told (a function of another package, a primitive, a name bound to something other than a function) is not reported.
)";

// The formals of the function assigned by the binding's assignment: the
// `FUNCTION_EXPR` on the value side of the `ASSIGNMENT_EXPR` spanning
// exactly `made_by`; none for anything else (a parameter, a loop variable,
// `f <- g`, `f <- other()`).
std::optional<std::vector<std::string_view>> assigned_function_formals(CstNode root,
                                                                       cst::TextSpan made_by) {
  const CstElement covering = root.covering_element(made_by);
  CstNode node = covering.is_node() ? covering.as_node() : covering.as_token().parent();
  while (node && node.span() == made_by && ast::element_kind(node) != CstKind::ASSIGNMENT_EXPR) {
    node = node.parent();
  }
  const std::optional<ast::AssignmentExpr> assignment = ast::AssignmentExpr::cast(node);
  if (!assignment || node.span() != made_by) {
    return std::nullopt;
  }
  const CstElement value = assignment->side(true);
  const std::optional<ast::FunctionExpr> function =
      value.is_node() ? ast::FunctionExpr::cast(value.as_node()) : std::nullopt;
  if (!function) {
    return std::nullopt;
  }
  std::vector<std::string_view> formals;
  for (const ast::ParamName param : function->param_names()) {
    formals.push_back(param.name);
  }
  return formals;
}

// The formals of the function a callee bound in the file refers to: every
// binding its read reaches must assign a function, all with the same
// formals (`if (p) f <- function(a) 1 else f <- function(b) 2` is unknown).
std::optional<std::vector<std::string_view>> local_formals(const RuleContext &context,
                                                           CstToken callee) {
  const semantic::SemanticModel &model = context.semantic();
  const std::span<const semantic::NameRead> reads = model.reads();
  for (semantic::ReadId id = 0; id < reads.size(); ++id) {
    if (reads[id].range != callee.span()) {
      continue;
    }
    const std::span<const semantic::BindingId> bindings = model.read_bindings(id);
    if (bindings.empty()) {
      return std::nullopt;
    }
    std::optional<std::vector<std::string_view>> formals;
    for (const semantic::BindingId binding : bindings) {
      std::optional<std::vector<std::string_view>> these =
          assigned_function_formals(context.root(), model.bindings()[binding].made_by);
      if (!these || (formals && *formals != *these)) {
        return std::nullopt;
      }
      formals = std::move(these);
    }
    return formals;
  }
  return std::nullopt;
}

// True when a package the file's package imports whole may provide `name`
// in place of the default packages' function (`import(dplyr)` brings a
// `filter` that masks the one of stats).
bool masked_by_namespace_import(const RuleContext &context, std::string_view name) {
  const project_graph::Visibility *visibility = context.project().visibility;
  if (visibility == nullptr || !visibility->attached || visibility->attached->empty()) {
    return false;
  }
  const std::vector<std::string_view> attached(visibility->attached->begin(),
                                               visibility->attached->end());
  return !linter::is_default_attached_package(
      context.provider().resolve_symbol_package(name, attached));
}

// The formals of the function the call reaches, when they can be known.
std::optional<std::vector<std::string_view>> callee_formals(const ast::CallExpr &call,
                                                            const RuleContext &context) {
  const std::optional<std::string_view> name = call.callee_name();
  const CstToken token = call.callee_name_token();
  if (!name || !token) {
    return std::nullopt;
  }
  const auto from_table = [&]() -> std::optional<std::vector<std::string_view>> {
    const std::optional<std::span<const std::string_view>> formals =
        semantic::default_package_formals(*name);
    if (!formals) {
      return std::nullopt;
    }
    return std::vector<std::string_view>(formals->begin(), formals->end());
  };
  // `base::paste(...)` names its package outright.
  if (const std::optional<ast::BinaryExpr> parent = ast::BinaryExpr::cast(token.parent())) {
    if (const auto access = parent->namespace_access();
        access && access->name_token.span() == token.span()) {
      return std::ranges::find(kDefaultPackages, access->package) != kDefaultPackages.end()
                 ? from_table()
                 : std::nullopt;
    }
  }
  if (linter::is_locally_bound_at(context.semantic(), token.span().start, token.span().end)) {
    return local_formals(context, token);
  }
  if (const project_graph::ExternalResolution *resolution = context.project().resolution) {
    if (const project_graph::FunctionPromises *found =
            resolution->promises->find(semantic::strip_backticks(*name))) {
      return std::vector<std::string_view>(found->params.begin(), found->params.end());
    }
  }
  if (const project_graph::Visibility *visibility = context.project().visibility) {
    // Another file of the project defines it, and its formals are not at hand.
    if (visibility->visible_names.contains(*name)) {
      return std::nullopt;
    }
  }
  if (!linter::node_resolves_to_default_package(context.semantic(), context.provider(),
                                                call.node()) ||
      masked_by_namespace_import(context, *name)) {
    return std::nullopt;
  }
  return from_table();
}

constexpr std::array kKinds{cst::CstKind::CALL_EXPR};
constexpr auto kExamples =
    std::to_array<RuleExample>({{"The argument `x` is supplied twice:", "mean(x = 1, x = 2)\n"}});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Correctness,
    .default_enabled = true,
    .kinds = kKinds,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports every repetition of an argument name within one call, as the
/// second `a` of `list(a = 1, a = 2)`; calls of `c()`, where repeated names
/// are common and harmless, are left alone. Judged by syntax alone; no fix.
class DuplicatedArgumentsRule final : public Rule {
public:
  DuplicatedArgumentsRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void DuplicatedArgumentsRule::check_node(cst::CstElement element, const RuleContext &context,
                                         Diagnostics &out) const {
  const std::optional<ast::CallExpr> call = ast::CallExpr::cast(element.as_node());
  if (!call) {
    return;
  }
  // Most calls name fewer than two arguments, and so repeat none: those are
  // told apart by the names alone, before the arguments are gathered.
  std::size_t named = 0;
  for (const ast::Arg arg : call->args()) {
    if (arg.name() && ++named == 2) {
      break;
    }
  }
  if (named < 2) {
    return;
  }
  const std::vector<matchers::CallArgument> arguments =
      matchers::collect_call_arguments(call->node());
  // Most calls repeat no name: look for the callee only when one does.
  std::unordered_set<std::string_view> seen;
  bool repeated = false;
  for (const matchers::CallArgument &argument : arguments) {
    if (argument.name && !seen.insert(*argument.name).second) {
      repeated = true;
    }
  }
  if (!repeated) {
    return;
  }
  const std::optional<std::vector<std::string_view>> formals = callee_formals(*call, context);
  if (!formals) {
    return;
  }
  std::vector<std::optional<std::string_view>> names;
  names.reserve(arguments.size());
  for (const matchers::CallArgument &argument : arguments) {
    names.push_back(argument.name);
  }
  seen.clear();
  const std::vector<std::size_t> failing = semantic::actuals_matching_taken_formal(names, *formals);
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const matchers::CallArgument &argument = arguments[index];
    if (!argument.name) {
      continue;
    }
    // Only a name that repeats an earlier one is this rule's: R also rejects
    // `f(ab = 1, a = 2)` against `function(abc)`, with two different names.
    const bool repeats = !seen.insert(*argument.name).second;
    if (!repeats || !argument.name_token || !std::ranges::binary_search(failing, index)) {
      continue;
    }
    out.push_back(make_diagnostic(
        kId, argument.name_token.span(),
        fmt::format("argument `{}` is supplied more than once in this call", *argument.name),
        "Remove or rename the duplicate argument.", std::nullopt));
  }
}

std::unique_ptr<Rule> make_duplicated_arguments_rule() {
  return std::make_unique<DuplicatedArgumentsRule>();
}

} // namespace orvex::linter::rules::correctness
