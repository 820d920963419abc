// data.table brackets in the model builder: which `[` subsets are
// data.table ones, whose arguments are walked as opaque code.
#include "src/semantic/semantic_builder.hpp"

#include <cstdint>
#include <optional>

#include "orvex-parser/ast/nodes.hpp"

namespace orvex::semantic {

using ast::element_kind;
using builder_detail::call_function_name;
using builder_detail::is_token_of;
using cst::CstElement;
using cst::CstKind;
using cst::CstNode;

void SemanticBuilder::mark_data_table(std::string_view name) {
  const NameId id = model_.names_.intern(name);
  if (id >= data_table_names_.size()) {
    data_table_names_.resize(id + 1, false);
  }
  data_table_names_[id] = true;
}

bool SemanticBuilder::is_data_table_name(std::string_view name) const noexcept {
  const std::optional<NameId> id = model_.names_.find(name);
  return id && *id < data_table_names_.size() && data_table_names_[*id];
}

// A `[` subset of a data.table: one of its arguments is named like a
// data.table bracket argument, `:=` or a special symbol stands inside
// its brackets, or the object is a known data.table.
bool SemanticBuilder::is_data_table_subset(CstNode subset) const {
  const CstNode args = ast::arg_list_of(subset);
  if (!args) {
    return false;
  }
  for (const ast::Arg arg : ast::args_of(subset)) {
    if (const std::optional<std::string_view> name = arg.name();
        name && data_table_bracket_argument(*name)) {
      return true;
    }
  }
  // The tokens below a node are the run of the tree's tokens from its first
  // to its last: scanned as a run, not walked through the nodes.
  if (const CstToken first = args.first_token()) {
    const cst::SyntaxTree &tree = *args.tree();
    const std::uint32_t last = args.last_token().id().value();
    for (std::uint32_t id = first.id().value(); id <= last; ++id) {
      const CstToken token = tree.token(cst::TokenId(id));
      const CstKind kind = element_kind(token);
      if (kind == CstKind::WALRUS ||
          (kind == CstKind::IDENT && is_data_table_special_symbol(token.text()))) {
        return true;
      }
    }
  }
  const CstElement object = ast::element_before_kind(subset, CstKind::LBRACK);
  if (is_token_of(object, CstKind::IDENT)) {
    return is_data_table_name(object.as_token().text());
  }
  return object && object.is_node() && produces_data_table(object.as_node());
}

bool SemanticBuilder::produces_data_table(CstNode node) const {
  switch (element_kind(node)) {
  case CstKind::SUBSET_EXPR:
    return is_data_table_subset(node);
  case CstKind::CALL_EXPR: {
    const std::optional<std::string_view> name = call_function_name(node);
    return name && is_data_table_producer(*name);
  }
  default:
    return false;
  }
}

void SemanticBuilder::walk_data_table_subset(CstNode subset, ScopeId scope) {
  for (CstElement child : subset.children()) {
    if (child.is_node() && element_kind(child) == CstKind::ARG_LIST) {
      const Opaque opaque(*this);
      walk_expression(child.as_node(), scope);
    } else {
      visit(child, scope);
    }
  }
}

} // namespace orvex::semantic
