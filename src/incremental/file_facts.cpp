#include "src/incremental/file_facts.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "orvex-parser/ast/nodes.hpp"
#include "src/semantic/queries.hpp"

namespace orvex::incremental {

namespace {

using cst::CstElement;
using cst::CstNode;
using semantic::Binding;
using semantic::BindingKind;
using semantic::NameId;
using semantic::ScopeId;
using semantic::ScopeKind;
using semantic::SemanticModel;

// Gathers the names of one set. Names are interned, so equal names have
// equal ids: a duplicate is dropped by its id before any text is touched,
// and only the distinct names are sorted (the 8 MB benchmark corpus makes
// 182,640 reads of 49 free names). The sorted names go into the set in
// order with the end as the hint, each insertion constant time and each
// name copied once.
class NameCollector {
public:
  explicit NameCollector(const SemanticModel &model)
      : model_(model), seen_(model.names().size(), false) {}

  void add(NameId name) {
    if (!seen_[name]) {
      seen_[name] = true;
      names_.push_back(model_.name(name));
    }
  }

  void add_all(std::span<const NameId> names) {
    for (const NameId name : names) {
      add(name);
    }
  }

  [[nodiscard]] NameSet finish() && {
    std::ranges::sort(names_);
    NameSet set;
    for (const std::string_view name : names_) {
      set.emplace_hint(set.end(), name);
    }
    return set;
  }

  // Most files leave some of these sets empty (an empty file, all of
  // them): those share one empty set rather than hold one each.
  [[nodiscard]] SharedNameSet finish_shared() && {
    if (names_.empty()) {
      static const SharedNameSet empty = std::make_shared<const NameSet>();
      return empty;
    }
    return std::make_shared<const NameSet>(std::move(*this).finish());
  }

private:
  const SemanticModel &model_;
  std::vector<bool> seen_;
  std::vector<std::string_view> names_;
};

// A binding made at file scope by anything but a parameter or a loop
// variable (both belong to the construct that declares them, not to the
// file's definitions).
bool is_file_definition(const SemanticModel &model, const Binding &binding) {
  if (binding.kind == BindingKind::Parameter || binding.kind == BindingKind::ForVariable) {
    return false;
  }
  return model.scopes()[binding.scope].kind == ScopeKind::File;
}

// True when some scope from `scope` outwards binds `name`, wherever in the
// scope the binding stands.
bool is_bound_on_chain(const SemanticModel &model, ScopeId scope, NameId name) {
  std::optional<ScopeId> current = scope;
  while (current) {
    if (!model.bindings_named(*current, name).empty()) {
      return true;
    }
    current = model.scopes()[*current].parent;
  }
  return false;
}

// The kind of the definition whose bound name spans `span`: the value side
// of the nearest assignment at or around the name decides. In `h <- k <-
// function() 1` the nearest assignment around `k` is the inner one, whose
// value is the function; around `h` it is the outer one, whose value is an
// assignment.
DefKind definition_kind(CstNode root, cst::TextSpan span) {
  const CstElement covering = root.covering_element(span);
  CstNode node = covering.is_token() ? covering.parent() : covering.as_node();
  std::optional<ast::AssignmentExpr> assignment;
  while (node && !(assignment = ast::AssignmentExpr::cast(node))) {
    node = node.parent();
  }
  if (!assignment) {
    return DefKind::Value;
  }
  // A value that is a token or missing is no function.
  return ast::FunctionExpr::cast(assignment->side(true).as_node()) ? DefKind::Function
                                                                   : DefKind::Value;
}

constexpr std::array<std::string_view, 1> kTestthatNames{"testthat"};

} // namespace

SharedNameSet file_exports(const SemanticModel &model) {
  NameCollector names(model);
  for (const Binding &binding : model.bindings()) {
    if (is_file_definition(model, binding)) {
      names.add(binding.name);
    }
  }
  return std::move(names).finish_shared();
}

SharedNameSet file_free_reads(const SemanticModel &model) {
  NameCollector names(model);
  for (const semantic::NameRead &read : model.reads()) {
    if (!is_bound_on_chain(model, read.scope, read.name)) {
      names.add(read.name);
    }
  }
  return std::move(names).finish_shared();
}

SharedNameSet file_qualified_reads(const SemanticModel &model) {
  NameCollector names(model);
  names.add_all(model.qualified_names());
  return std::move(names).finish_shared();
}

SharedNameSet file_use_only_reads(const SemanticModel &model) {
  NameCollector names(model);
  names.add_all(model.unresolved_interpolated_names());
  names.add_all(model.unresolved_lookup_names());
  if (model.names_called_past_locals().empty()) {
    return std::move(names).finish_shared();
  }
  NameSet set = std::move(names).finish();
  for (const NameId name : model.names_called_past_locals()) {
    set.insert(semantic::called_name(model.name(name)));
  }
  return std::make_shared<const NameSet>(std::move(set));
}

DefSites file_def_sites(const SemanticModel &model, CstNode root) {
  DefSites sites;
  for (const Binding &binding : model.bindings()) {
    if (!is_file_definition(model, binding)) {
      continue;
    }
    const DefKind kind = definition_kind(root, binding.range);
    const std::string_view name = model.name(binding.name);
    const auto found = sites.find(name);
    if (found == sites.end()) {
      sites.emplace(std::string(name), kind);
    } else if (kind == DefKind::Function) {
      found->second = DefKind::Function;
    }
  }
  return sites;
}

std::span<const std::string_view> is_testthat_path(const Path &path) {
  const std::optional<Path> directory = path.parent();
  if (!directory || directory->file_name() != "testthat") {
    return {};
  }
  const std::optional<Path> grandparent = directory->parent();
  if (!grandparent || grandparent->file_name() != "tests") {
    return {};
  }
  return kTestthatNames;
}

NameSet loaded_names(const SemanticModel &model, const std::optional<Path> &path) {
  NameCollector names(model);
  for (const semantic::AttachedPackage &package : model.attached_packages()) {
    names.add(package.name);
  }
  NameSet set = std::move(names).finish();
  if (path) {
    for (const std::string_view implied : is_testthat_path(*path)) {
      set.emplace(implied);
    }
  }
  return set;
}

} // namespace orvex::incremental
