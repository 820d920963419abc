// `shadowed-builtin`: a local function definition that takes the name of a
// default package's function and is then called in the same scope.
#include "src/linter/rule.hpp"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "orvex-parser/ast/nodes.hpp"
#include "src/linter/rule_queries.hpp"
#include "src/linter/rules/matchers/matchers.hpp"
#include "src/semantic/builtin_symbols.hpp"

namespace orvex::linter::rules::suspicious {

namespace {

constexpr std::string_view kId = "shadowed-builtin";

constexpr std::string_view kDescription =
    R"(Flag a local binding to a function whose name is exported by a default R package when that name is later called in the same scope (`c <- function(...) ...; c(2, 3)`).

Once the local function exists, every later call of the name in that scope reaches it instead of the base function, which surprises readers who know the name from base R and breaks code that expects the base behaviour.

A value binding such as `names <- names(x)` followed by `names(y)` is not flagged: when R looks up a name in call position it skips bindings that are not functions, so the call still reaches the base function. A name that only the `datasets` package provides (a local `mtcars`) is not flagged either, and neither is a function that is never called afterwards or only passed around as a value (`lapply(l, c)`).

There is no fix: the remedy is a new name for the local function, or a qualified call such as `base::c()`.
)";

// True when the only package providing `name` among R's default packages is
// `datasets`: binding a local object named like a dataset hides nothing
// callable.
bool only_a_dataset(const semantic::PackageProvider &provider, std::string_view name) {
  const semantic::PackageMatch match = provider.resolve_symbol_package(name, {});
  const auto *unique = std::get_if<semantic::PackageMatch::Unique>(&match.value);
  return unique != nullptr && unique->package == "datasets";
}

// The end of the assignment that binds a function literal at `range`; none
// for every other binding (a value binding, a target that is not a token).
std::optional<std::uint32_t> function_assignment_end(cst::CstNode root, cst::TextSpan range) {
  if (!matchers::is_function_binding_at(root, range)) {
    return std::nullopt;
  }
  const cst::CstNode assignment = root.covering_element(range).as_token().parent();
  return assignment.span().end;
}

// The first binding of `name` in the nearest scope of `scope`'s chain that
// declares the name; none when no scope of the chain does.
std::optional<semantic::BindingId> defining_binding(const semantic::SemanticModel &model,
                                                    semantic::ScopeId scope,
                                                    semantic::NameId name) {
  const std::span<const semantic::Scope> scopes = model.scopes();
  std::optional<semantic::ScopeId> current = scope;
  while (current && *current < scopes.size()) {
    const std::span<const semantic::BindingId> bindings = model.bindings_named(*current, name);
    if (!bindings.empty()) {
      return bindings.front();
    }
    current = scopes[*current].parent;
  }
  return std::nullopt;
}

constexpr auto kExamples =
    std::to_array<RuleExample>({{"Binding a function over base `c()` and then calling it:",
                                 "c <- function(x, y) x\nc(2, 3)\n"}});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Suspicious,
    .default_enabled = true,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports the name of an ordinary assignment of a function literal to a
/// name that one of R's default packages exports, when a later call of that
/// name in the scope chain reaches this binding first. Value bindings, names
/// only `datasets` provides, and names that are only read as values are not
/// reported. No fix.
class ShadowedBuiltinRule final : public Rule {
public:
  ShadowedBuiltinRule() : Rule(kMetadata) {}
  void check_file(const RuleContext &context, Diagnostics &out) const override;
};

} // namespace

void ShadowedBuiltinRule::check_file(const RuleContext &context, Diagnostics &out) const {
  const semantic::SemanticModel &model = context.semantic();
  const semantic::PackageProvider &provider = context.provider();
  const cst::CstNode root = context.root();
  const std::span<const semantic::Binding> bindings = model.bindings();
  for (semantic::BindingId id = 0; id < bindings.size(); ++id) {
    const semantic::Binding &binding = bindings[id];
    if (binding.kind != semantic::BindingKind::Assignment) {
      continue;
    }
    const std::string_view name = model.name(binding.name);
    if (!provider.is_base_symbol(name) || only_a_dataset(provider, name)) {
      continue;
    }
    const std::optional<std::uint32_t> end = function_assignment_end(root, binding.range);
    if (!end) {
      continue;
    }
    for (const semantic::NameRead &read : model.reads()) {
      if (read.name != binding.name || read.range.start < *end ||
          !matchers::is_callee_at(root, read.range)) {
        continue;
      }
      if (defining_binding(model, read.scope, read.name) == id) {
        out.push_back(
            make_diagnostic(kId, binding.range,
                            "local binding `" + std::string(name) +
                                "` shadows a base-R name later used in this scope",
                            "Rename the local, or fully qualify the base call (e.g. `base::c`)."));
        break;
      }
    }
  }
}

std::unique_ptr<Rule> make_shadowed_builtin_rule() {
  return std::make_unique<ShadowedBuiltinRule>();
}

} // namespace orvex::linter::rules::suspicious
