// `unused-function`: an exported function that nothing in the project calls.
#include "src/linter/rule.hpp"

#include <array>
#include <optional>
#include <string>

#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/ast/roxygen.hpp"
#include "src/linter/rules/matchers/matchers.hpp"
#include "src/project/roxygen_topics.hpp"
#include "src/project_graph/project_graph.hpp"
#include "src/semantic/builtin_symbols.hpp"

namespace orvex::linter::rules::suspicious {

namespace {

constexpr std::string_view kId = "unused-function";

constexpr std::string_view kDescription =
    R"(Flag an exported function that nothing in the project calls.

This is the complement of `unused-binding`, which stays quiet on a package's public interface. A function is reported only when it is defined at the top level of a file, declared exported, by a roxygen `@export` tag above it or by an `export()` in the package's `NAMESPACE`, and no file that can see it reads its name.

S3 methods are exempt, since dispatch reaches them without a direct call: with a project, the methods the package registers; without one, any name shaped like a method, with a `.` inside it (`print.foo`). Names that begin with `.` are exempt too.

The rule is disabled by default, since a library's exported functions are meant to be called from outside the project. There is no fix.
)";

// The names that a roxygen block with the exact tag `@export` documents as a
// function assigned to a name.
project::SortedNames roxygen_exported_names(cst::CstNode root) {
  project::SortedNames names;
  for (const cst::WalkEvent event : root.preorder()) {
    if (event.kind != cst::WalkEvent::Kind::Enter) {
      continue;
    }
    const std::optional<ast::RoxygenBlock> block = ast::RoxygenBlock::cast(event.element.as_node());
    if (!block || !block->has_tag("export")) {
      continue;
    }
    const std::optional<ast::FunctionExpr> function =
        project::roxygen::documented_function(block->node());
    if (!function) {
      continue;
    }
    const std::optional<ast::AssignmentExpr> assignment =
        ast::AssignmentExpr::cast(function->node().parent());
    if (!assignment) {
      continue;
    }
    if (const std::optional<std::string_view> name = assignment->target_name()) {
      names.emplace(*name);
    }
  }
  return names;
}

bool in_shared(const project_graph::SharedNames &names, std::string_view name) {
  return names && names->contains(name);
}

// An S3-method-shaped name: a `.` that is neither its first nor its last
// byte.
bool method_shaped(std::string_view name) noexcept {
  if (name.size() < 3) {
    return false;
  }
  return name.substr(1, name.size() - 2).find('.') != std::string_view::npos;
}

constexpr auto kExamples = std::to_array<RuleExample>(
    {{"`add_one` is exported but never called anywhere in the package:",
      "#' Add one\n#'\n#' @export\nadd_one <- function(x) {\n  x + 1\n}\n"}});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Suspicious,
    .default_enabled = false,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports the name of a top-level function definition that is exported (a
/// roxygen `@export` above it, or, with a project, the package's NAMESPACE)
/// and read nowhere: not in the file, and, with a project, not by any file
/// that sees it. S3 methods are skipped: the project's registered methods
/// when there is a project, dotted names otherwise. No fix.
class UnusedFunctionRule final : public Rule {
public:
  UnusedFunctionRule() : Rule(kMetadata) {}
  void check_file(const RuleContext &context, Diagnostics &out) const override;
};

} // namespace

void UnusedFunctionRule::check_file(const RuleContext &context, Diagnostics &out) const {
  const semantic::SemanticModel &model = context.semantic();
  const cst::CstNode root = context.root();
  const project_graph::Visibility *visibility = context.project().visibility;
  std::optional<project::SortedNames> roxygen_exports;
  for (const semantic::Binding &binding : model.bindings()) {
    if (binding.kind != semantic::BindingKind::Assignment || binding.used) {
      continue;
    }
    const std::string_view name = model.name(binding.name);
    if (name.empty() || name.front() == '.') {
      continue;
    }
    if (binding.scope >= model.scopes().size() ||
        model.scopes()[binding.scope].kind != semantic::ScopeKind::File ||
        !matchers::is_function_binding_at(root, binding.range)) {
      continue;
    }
    const std::string_view bare = semantic::strip_backticks(name);
    if (visibility != nullptr) {
      if (visibility->second_names.contains(bare) ||
          in_shared(visibility->package_s3_methods, bare)) {
        continue;
      }
    } else if (method_shaped(bare)) {
      continue;
    }
    if (!roxygen_exports) {
      roxygen_exports = roxygen_exported_names(root);
    }
    const bool exported = roxygen_exports->contains(name) ||
                          (visibility != nullptr && in_shared(visibility->package_exports, bare));
    if (exported) {
      out.push_back(make_diagnostic(
          kId, binding.range, "exported function `" + std::string(name) + "` is never called",
          "Remove it, or stop exporting it if it is not part of the public API."));
    }
  }
}

std::unique_ptr<Rule> make_unused_function_rule() { return std::make_unique<UnusedFunctionRule>(); }

} // namespace orvex::linter::rules::suspicious
