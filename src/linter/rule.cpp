/*
 * Answers the questions that lint rules ask about one R file and the project around it, and
 * supplies the enum names and the empty default checks that rules build on. Plain answers are read
 * straight from the inputs; costly ones are worked out on first request and kept in mutable
 * members of the context. Since rules may ask from several threads at once, those caches are
 * filled under a once flag or, for the per-graph table, a mutex. The method lookup combines
 * several of these sources: the semantic model, the S4 generics, the file's bound names and the
 * project's visible names.
 */
#include "src/linter/rule.hpp"

#include <algorithm>
#include <array>
#include <variant>

#include "orvex-parser/ast/nodes.hpp"
#include "src/linter/rules/matchers/matchers.hpp"
#include "src/project_graph/project_graph.hpp"
#include "src/semantic/builtin_symbols.hpp"

namespace orvex::linter {

std::string_view category_name(RuleCategory category) noexcept {
  switch (category) {
  case RuleCategory::Correctness:
    return "correctness";
  case RuleCategory::Suspicious:
    return "suspicious";
  case RuleCategory::Readability:
    return "readability";
  case RuleCategory::Performance:
    return "performance";
  case RuleCategory::Documentation:
    return "documentation";
  case RuleCategory::Packaging:
    return "packaging";
  case RuleCategory::Meta:
    return "meta";
  }
  // Reached only by a value outside the listed enumerators, so that the function still returns a
  // valid name.
  return "correctness";
}

std::string_view operand_kind_name(OperandKind kind) noexcept {
  switch (kind) {
  case OperandKind::LogicalScalar:
    return "logical-scalar";
  case OperandKind::NumericScalar:
    return "numeric-scalar";
  case OperandKind::Logical:
    return "logical";
  case OperandKind::Character:
    return "character";
  case OperandKind::Atomic:
    return "atomic";
  case OperandKind::List:
    return "list";
  case OperandKind::Any:
    return "any";
  case OperandKind::NoOperand:
    return "no-operand";
  }
  return "any";
}

// The lambda copies the facts pointer instead of referring to the parameter `inputs`, so it does
// not depend on that reference later. Without an enclosing package it yields empty versions.
RuleContext::RuleContext(const Inputs &inputs)
    : inputs_(inputs), versions_([facts = inputs.project.enclosing_package] {
        return facts == nullptr ? PackageVersions{}
                                : PackageVersions{facts->minimum_r_version, facts->roxygen_version};
      }) {}

std::string_view RuleContext::text() const noexcept { return inputs_.root.text(); }

bool RuleContext::rule_enabled(std::string_view id) const noexcept {
  return std::ranges::find(inputs_.enabled_rules, id) != inputs_.enabled_rules.end();
}

const std::optional<std::string> &RuleContext::package_name() const {
  // Static because the function returns a reference: the empty value has to outlive the call.
  static const std::optional<std::string> kNoPackage;
  const project::description::DescriptionFacts *facts = inputs_.project.enclosing_package;
  return facts == nullptr ? kNoPackage : facts->package;
}

// Two levels of absence: the outer optional is empty when there are no DESCRIPTION facts, the
// inner one when the facts exist but hold no minimum version.
std::optional<std::optional<VersionNumber>> RuleContext::facts_r_version() const {
  if (inputs_.project.description_facts == nullptr) {
    return std::nullopt;
  }
  return inputs_.project.description_facts->minimum_r_version;
}

std::optional<std::optional<VersionNumber>> RuleContext::facts_roxygen2_version() const {
  if (inputs_.project.description_facts == nullptr) {
    return std::nullopt;
  }
  return inputs_.project.description_facts->roxygen_version;
}

std::optional<VersionNumber> RuleContext::effective_r_version() const {
  return linter::effective_r_version(*inputs_.compat, facts_r_version(), versions_);
}

std::optional<VersionNumber> RuleContext::effective_roxygen2_version() const {
  return linter::effective_roxygen2_version(*inputs_.compat, facts_roxygen2_version(), versions_);
}

const project::roxygen::RoxygenTopics &RuleContext::roxygen_topics() const {
  if (inputs_.project.roxygen_topics != nullptr) {
    return *inputs_.project.roxygen_topics;
  }
  // Concurrent first callers wait here until the topics are stored, which is what makes the
  // dereference below valid.
  std::call_once(file_topics_once_,
                 [this] { file_topics_ = project::roxygen::collect_roxygen_topics(inputs_.root); });
  return *file_topics_;
}

// The cache is keyed by the graph's address, so a graph must stay alive and in place while this
// context is used. The lock covers the search too, as another thread may be inserting.
bool RuleContext::in_unreachable_block(const semantic::cfg::ControlFlowGraph &graph,
                                       cst::TextSpan statement) const {
  const std::lock_guard lock(unreachable_mutex_);
  const auto [at, added] = unreachable_.try_emplace(&graph);
  std::vector<std::uint64_t> &keys = at->second;
  // A graph without unreachable statements keeps its empty list, so it is not walked again.
  if (added) {
    for (semantic::cfg::BlockId id = 0; id < graph.blocks.size(); ++id) {
      if (std::holds_alternative<semantic::cfg::Unreachable>(graph.blocks[id].terminator)) {
        for (const cst::TextSpan span : graph.statements_of(id)) {
          keys.push_back(span.key());
        }
      }
    }
    // The binary search below needs sorted keys, and block order does not promise that.
    std::ranges::sort(keys);
  }
  return std::ranges::binary_search(keys, statement.key());
}

const std::set<std::string, std::less<>> &RuleContext::s4_generic_names() const {
  std::call_once(s4_generics_once_, [this] { collect_s4_generic_names(); });
  return s4_generics_;
}

void RuleContext::collect_s4_generic_names() const {
  constexpr std::array<std::string_view, 4> kMakers{"setGeneric", "setMethod", "setReplaceMethod",
                                                    "setGroupGeneric"};
  std::set<std::string, std::less<>> &names = s4_generics_;
  for (const cst::WalkEvent event : root().preorder()) {
    if (event.kind != cst::WalkEvent::Kind::Enter ||
        event.element.kind() != cst::CstKind::CALL_EXPR) {
      continue;
    }
    const std::optional<ast::CallExpr> call = ast::CallExpr::cast(event.element.as_node());
    const std::optional<std::string_view> callee = call ? call->callee_name() : std::nullopt;
    if (!callee || std::ranges::find(kMakers, *callee) == kMakers.end()) {
      continue;
    }
    // The generic's name: the first positional argument, or `f =` / `name =`.
    for (const rules::matchers::CallArgument &argument :
         rules::matchers::collect_call_arguments(event.element.as_node())) {
      // In `setMethod(signature = "A", f = "show")` the first argument is skipped and `show` is
      // recorded.
      if (argument.name && *argument.name != "f" && *argument.name != "name") {
        continue;
      }
      if (const auto literal = rules::matchers::string_literal_value(argument.value)) {
        names.emplace(literal->contents);
      }
      // Stops at the first candidate even if it is not a literal: `setGeneric(nm, "x")` records
      // nothing, rather than taking `x` for the name.
      break;
    }
  }
}

// The default checks do nothing, so a rule overrides only those it needs.
void Rule::check_node(cst::CstElement, const RuleContext &, Diagnostics &) const {}
void Rule::check_file(const RuleContext &, Diagnostics &) const {}
void Rule::check_suppressions(const RuleContext &, std::span<const bool>, Diagnostics &) const {}

void DescriptionRule::check_node(cst::CstElement, const DescriptionRuleContext &,
                                 Diagnostics &) const {}
void DescriptionRule::check(const DescriptionRuleContext &, Diagnostics &) const {}

// Goes by spelling alone, so a function `t.test` counts as a method of `t`. The file's own
// evidence is tried before the project's.
bool RuleContext::may_define_method(std::string_view generic) const {
  if (semantic().dynamic_environment() || s4_generic_names().contains(generic)) {
    return true;
  }
  const std::string prefix = std::string(generic) + ".";
  const auto is_method = [&prefix](std::string_view name) {
    return name.size() > prefix.size() && name.starts_with(prefix);
  };
  // The names are sorted: the first at or after the prefix tells.
  const auto holds_method = [&](const project::SortedNames &names) {
    // Names sharing a prefix are adjacent in sorted order, so one lookup is enough. For `print.`,
    // the set {`print`, `print.foo`, `printer`} yields `print.foo`; without that entry it yields
    // `printer`, which fails the prefix test.
    auto at = names.lower_bound(prefix);
    if (at != names.end() && *at == prefix) {
      ++at; // `generic.` alone names no class
    }
    return at != names.end() && is_method(*at);
  };
  std::call_once(bound_names_once_, [this] {
    for (const semantic::Binding &binding : semantic().bindings()) {
      // Backticks are stripped so that a quoted binding compares equal to its plain spelling.
      bound_names_.emplace(semantic::strip_backticks(semantic().name(binding.name)));
    }
  });
  if (holds_method(bound_names_)) {
    return true;
  }
  const project_graph::Visibility *visibility = project().visibility;
  if (visibility == nullptr) {
    return false;
  }
  // The shared names and the package's S3 methods may be absent and are tested before use; the
  // file's own group is held directly.
  const project_graph::NameGroup &visible = visibility->visible_names;
  return (visible.shared && holds_method(*visible.shared)) || holds_method(visible.own) ||
         (visibility->package_s3_methods && holds_method(*visibility->package_s3_methods));
}

} // namespace orvex::linter
