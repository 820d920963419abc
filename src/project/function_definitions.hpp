// The function definitions of one R file: every assignment of a function
// expression to a name, with the names of the definitions around it, so
// that a call hierarchy can name a nested function by its path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "orvex-parser/cst/text_span.hpp"
#include "orvex-parser/cst/tree.hpp"
#include "src/semantic/model.hpp"

namespace orvex::project::functions {

using cst::TextSpan;

/// A span as one number, for maps keyed by span.
inline std::uint64_t span_key(TextSpan span) {
  return (static_cast<std::uint64_t>(span.start) << 32U) | span.end;
}

/// One function definition of a file.
struct FunctionDefinition {
  /// The names of the enclosing definitions, outermost first, then its own.
  std::vector<std::string> path;
  /// The assignment target.
  TextSpan name_range;
  /// The whole assignment.
  TextSpan range;
  /// The target's binding in the file's model.
  semantic::BindingId binding = 0;
  /// The `FUNCTION_EXPR` node.
  TextSpan function;
  friend bool operator==(const FunctionDefinition &, const FunctionDefinition &) = default;
};

/// The function definitions of one file, in the order of the model's
/// bindings.
struct DefinitionIndex {
  std::vector<FunctionDefinition> definitions;
  /// The function scope a definition's function expression opens, to the
  /// definition.
  std::unordered_map<semantic::ScopeId, std::size_t> by_scope;
  /// A definition's binding to the definition.
  std::unordered_map<semantic::BindingId, std::size_t> by_binding;

  /// The first definition whose path equals `path`.
  [[nodiscard]] std::optional<std::size_t> find(const std::vector<std::string> &path) const;
};

/// The definitions of a tree and its model, in one preorder walk of the
/// tree (a loop: no recursion, whatever the depth).
DefinitionIndex collect_function_definitions(cst::CstNode root,
                                             const semantic::SemanticModel &model);

} // namespace orvex::project::functions
