/*
 * Gathers names from the nearest layer outwards: enclosing scopes, then the project, then attached
 * packages. `enclosing_scopes` fixes the order of the scopes, and `visible_names` marks each name
 * it takes from them in `met`. The project step reads those marks to drop hidden names, so the
 * scopes must be walked first.
 */
#include "src/ide/visible_names.hpp"

#include "src/incremental/file_queries.hpp"
#include "src/project_graph/project_graph.hpp"
#include "src/project_graph/project_queries.hpp"

namespace orvex::ide {

std::vector<semantic::ScopeId> enclosing_scopes(const semantic::SemanticModel &model,
                                                std::uint32_t offset) {
  const std::span<const semantic::Scope> scopes = model.scopes();
  std::vector<semantic::ScopeId> chain;
  if (scopes.empty()) {
    return chain;
  }
  // Scope 0 is the fallback when no range holds the offset.
  semantic::ScopeId innermost = 0;
  std::optional<std::uint32_t> best;
  for (std::size_t s = 0; s < scopes.size(); ++s) {
    const TextSpan range = scopes[s].range;
    // With ranges 0-100, 10-40 and 20-30, offset 30 picks the third (length 10) and offset 35 the
    // second (length 30). The strict `<` keeps the earlier of two equal ranges.
    if (range.start <= offset && offset <= range.end && (!best || range.length() < *best)) {
      best = range.length();
      innermost = static_cast<semantic::ScopeId>(s);
    }
  }
  for (std::optional<semantic::ScopeId> s = innermost; s; s = scopes[*s].parent) {
    chain.push_back(*s);
  }
  return chain;
}

VisibleNames visible_names(IncrementalDb &snapshot, SourceFile file, std::uint32_t offset) {
  const semantic::SemanticModel &model = incremental::semantic_model(snapshot, file);
  VisibleNames out;
  // One flag per `NameId`, shared by all scopes on the chain, so an inner `x` also suppresses the
  // file's `x`.
  std::vector<bool> met(model.names().size(), false);
  for (const semantic::ScopeId scope : enclosing_scopes(model, offset)) {
    std::vector<VisibleBinding> &list =
        model.scopes()[scope].kind == semantic::ScopeKind::File ? out.file_names : out.locals;
    for (const semantic::BindingId id : model.scope_bindings(scope)) {
      const semantic::Binding &binding = model.bindings()[id];
      if (!met[binding.name]) {
        met[binding.name] = true;
        list.push_back({std::string(model.name(binding.name)), binding.kind, scope, id});
      }
    }
  }

  // The group's names are those of either set that its third set does not
  // exclude; both sets are sorted, so a merge keeps byte order.
  const project_graph::NameGroup &group =
      project_graph::visible_symbols(snapshot, file).visible_names;
  // Project names are plain strings. One unknown to the model has no id and cannot be hidden, and
  // one the file reads without binding it in these scopes has an unset flag, so both are kept.
  const auto seen_here = [&](std::string_view name) {
    const std::optional<semantic::NameId> id = model.find_name(name);
    return id && met[*id];
  };
  const auto take = [&](const std::string &name) {
    if (!group.excluded.contains(name) && !seen_here(name) &&
        (out.project_names.empty() || out.project_names.back() != name)) {
      out.project_names.push_back(name);
    }
  };
  static const project::SortedNames kNone;
  const project::SortedNames &shared = group.shared ? *group.shared : kNone;
  auto a = shared.begin();
  auto b = group.own.begin();
  while (a != shared.end() || b != group.own.end()) {
    // Shared {a, c} and own {b, c} arrive as a, b, c, c. Equal names come out next to each other,
    // so `take` drops the second `c` by looking at the last name alone.
    if (b == group.own.end() || (a != shared.end() && *a <= *b)) {
      take(*a++);
    } else {
      take(*b++);
    }
  }

  const incremental::NameSet &attached = project_graph::attached_names(snapshot, file);
  out.packages.assign(attached.begin(), attached.end());
  return out;
}

} // namespace orvex::ide
