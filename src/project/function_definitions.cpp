/*
 * Joins the syntax tree and the semantic model of one file on text spans, so both must come from
 * the same text. A walk of the tree keys function assignments by the span of their target, and a
 * pass over the scopes keys function scopes by their range. A pass over the bindings then looks
 * both up and builds the definitions. Paths are filled in last, because the lookup of enclosing
 * definitions needs the finished scope map.
 */
#include "src/project/function_definitions.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "orvex-parser/ast/nodes.hpp"

namespace orvex::project::functions {

using cst::CstKind;
using cst::CstNode;
using cst::CstToken;
using semantic::SemanticModel;

// A linear scan in binding order; a later definition with an equal path is not reported.
std::optional<std::size_t> DefinitionIndex::find(const std::vector<std::string> &path) const {
  for (std::size_t i = 0; i < definitions.size(); ++i) {
    if (definitions[i].path == path) {
      return i;
    }
  }
  return std::nullopt;
}

DefinitionIndex collect_function_definitions(CstNode root, const SemanticModel &model) {
  struct Assignment {
    TextSpan range;
    TextSpan function;
  };
  std::unordered_map<std::uint64_t, Assignment> targets;
  for (const cst::WalkEvent event : root.preorder()) {
    if (event.kind != cst::WalkEvent::Kind::Enter) {
      continue;
    }
    const std::optional<ast::AssignmentExpr> assignment =
        ast::AssignmentExpr::cast(event.element.as_node());
    if (!assignment) {
      continue;
    }
    const CstToken target = assignment->target_token();
    const cst::CstElement value = assignment->side(true);
    // The value itself must be the function expression: `f <- wrap(function(x) x)` is passed over.
    if (!target || !value.is_node() || value.kind() != CstKind::FUNCTION_EXPR) {
      continue;
    }
    targets.emplace(span_key(target.span()), Assignment{assignment->span(), value.span()});
  }

  std::unordered_map<std::uint64_t, semantic::ScopeId> function_scopes;
  const std::span<const semantic::Scope> scopes = model.scopes();
  for (semantic::ScopeId id = 0; id < scopes.size(); ++id) {
    if (scopes[id].kind == semantic::ScopeKind::Function) {
      function_scopes.emplace(span_key(scopes[id].range), id);
    }
  }

  DefinitionIndex index;
  const std::span<const semantic::Binding> bindings = model.bindings();
  for (semantic::BindingId b = 0; b < bindings.size(); ++b) {
    const semantic::Binding &binding = bindings[b];
    if (binding.kind == semantic::BindingKind::Parameter ||
        binding.kind == semantic::BindingKind::ForVariable) {
      continue;
    }
    const auto target = targets.find(span_key(binding.range));
    if (target == targets.end()) {
      continue;
    }
    // The index that the push_back below fills, taken first so that both maps can refer to it.
    const std::size_t at = index.definitions.size();
    if (const auto scope = function_scopes.find(span_key(target->second.function));
        scope != function_scopes.end()) {
      index.by_scope.try_emplace(scope->second, at);
    }
    index.by_binding.try_emplace(b, at);
    index.definitions.push_back(FunctionDefinition{{std::string(model.name(binding.name))},
                                                   binding.range,
                                                   target->second.range,
                                                   b,
                                                   target->second.function});
  }

  // Each path: the own names of the definitions whose scopes enclose the
  // binding, outermost first, then its own name.
  for (FunctionDefinition &definition : index.definitions) {
    std::vector<std::string> names;
    // For `outer <- function() { inner <- function() 1 }`, the binding of `inner` lies in the
    // scope of `outer`, which gives the path {outer, inner}. A scope without a definition, such as
    // an anonymous function's, adds no name.
    std::optional<semantic::ScopeId> scope = bindings[definition.binding].scope;
    while (scope) {
      if (const auto owner = index.by_scope.find(*scope); owner != index.by_scope.end()) {
        // The last element is the own name both before and after a path is rewritten, so the order
        // of this loop does not matter.
        names.push_back(index.definitions[owner->second].path.back());
      }
      scope = scopes[*scope].parent;
    }
    std::reverse(names.begin(), names.end());
    names.push_back(std::move(definition.path.back()));
    definition.path = std::move(names);
  }
  return index;
}

} // namespace orvex::project::functions
