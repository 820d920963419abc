#include "src/project_graph/project_graph.hpp"

#include <string>
#include <vector>

#include "src/incremental/engine/query.hpp"
#include "src/incremental/file_queries.hpp"
#include "src/project_graph/project_queries.hpp"
#include "src/project_graph/workspace_project.hpp"
#include "src/semantic/builtin_symbols.hpp"

namespace orvex::project_graph {

namespace {

using project::scope::PathMap;
using project::scope::ScopeFileInput;

bool same_names(const project::scope::SharedNames &a, const project::scope::SharedNames &b) {
  return incremental::query_values_equal(a, b);
}

// One empty set for every file without a package set, so that their
// visibilities share it as the files of one package share theirs.
const project::scope::SharedNames &shared_empty_names() {
  static const project::scope::SharedNames *const names =
      new project::scope::SharedNames(std::make_shared<const project::SortedNames>());
  return *names;
}

const project::scope::SharedNames &shared_or_empty(const project::scope::SharedNames &names) {
  return names ? names : shared_empty_names();
}

// The set of `table` (one of the scope's NAMESPACE tables, by package
// root) for the package of `file`; empty outside packages.
const project::scope::SharedNames &package_set(const ProjectScope &scope,
                                               const PathMap<project::scope::SharedNames> &table,
                                               const Path &file) {
  const auto root = scope.structure->file_packages.find(file);
  if (root == scope.structure->file_packages.end()) {
    return shared_empty_names();
  }
  const auto found = table.find(root->second);
  return found == table.end() ? shared_empty_names() : shared_or_empty(found->second);
}

// The per-package completeness flags of the project.
PathMap<bool> package_flags_of(const Project &project) {
  PathMap<bool> complete_by_root;
  for (const auto &[root, complete] : project.package_roots) {
    complete_by_root.insert_or_assign(root, complete);
  }
  return complete_by_root;
}

} // namespace

auto Query<QueryKind::project_structure>::compute(IncrementalDb &db, EmptyKey) -> Value {
  const Project &project = workspace_project(db);
  std::vector<ScopeFileInput> files;
  files.reserve(project.files.size());
  for (const ProjectFile &file : project.files) {
    // The edges alone: the structure reads nothing else of the facts, and
    // depends on nothing else.
    project::scope::FileScopeFacts facts;
    facts.edges = incremental::source_edges(db, file.file);
    files.push_back(ScopeFileInput{
        .path = file.path,
        .package_root = file.package_root,
        .facts = std::make_shared<const project::scope::FileScopeFacts>(std::move(facts))});
  }
  return project::scope::build_source_structure(files, package_flags_of(project));
}

namespace {

// The scope of the current project; `previous`, the scope computed before,
// lends what the changes leave as it was.
ProjectScope current_scope(IncrementalDb &db, const ProjectScope *previous) {
  const Project &project = workspace_project(db);
  // The structure is built from the same project files, in the same order,
  // and holds their paths and package roots: each file adds its facts
  // object alone, so a file whose facts stay as they were costs one
  // pointer, and the scope keeps the parts it reads through it.
  const project::scope::SharedSourceStructure &structure = project_structure(db);
  std::vector<project::scope::SharedFileScopeFacts> facts;
  facts.reserve(project.files.size());
  for (const ProjectFile &file : project.files) {
    facts.push_back(incremental::file_scope_facts(db, file.file));
  }
  PathMap<std::string> namespace_by_root;
  for (const auto &[root, text] : project.namespace_texts) {
    namespace_by_root.insert_or_assign(root, text);
  }
  PathMap<project::SortedNames> natives_by_root;
  for (const auto &[root, routines] : project.native_routines) {
    natives_by_root.insert_or_assign(root, routines);
  }
  PathMap<project::SortedNames> external_by_root;
  for (const auto &[root, names] : project.external_reads) {
    external_by_root.insert_or_assign(root, names);
  }
  PathMap<project::SortedNames> data_by_root;
  for (const auto &[root, names] : project.internal_data) {
    data_by_root.insert_or_assign(root, names);
  }
  return project::scope::build_project_scope(structure, std::move(facts), namespace_by_root,
                                             natives_by_root, external_by_root, data_by_root,
                                             previous);
}

} // namespace

auto Query<QueryKind::project_graph>::compute(IncrementalDb &db, EmptyKey) -> Value {
  return current_scope(db, nullptr);
}

auto Query<QueryKind::project_graph>::recompute(IncrementalDb &db, EmptyKey, const Value &previous)
    -> Value {
  return current_scope(db, &previous);
}

auto Query<QueryKind::visible_symbols>::compute(IncrementalDb &db, SourceFile file) -> Value {
  const ProjectScope &scope = project_graph(db);
  Visibility visibility{
      .visible_names = {shared_empty_names(), {}, {}},
      .second_names = {shared_empty_names(), {}, {}},
      .package_exports = shared_empty_names(),
      .package_s3_methods = shared_empty_names(),
      .attached = shared_empty_names(),
      .incomplete = false,
      .globals_open = false,
      .environments_reassigned = false,
  };
  const std::optional<Path> &path = db.source_path(file);
  if (!path) {
    return visibility;
  }
  const project::scope::VisibilityRefs refs =
      project::scope::scope_visibility_for_file(scope, *path);
  visibility.visible_names =
      NameGroup{shared_or_empty(refs.definitions->package_names), refs.definitions->sourced_names,
                refs.definitions->own_names};
  visibility.second_names = NameGroup{shared_or_empty(refs.reads->package_reads),
                                      refs.reads->sourcer_reads, refs.reads->private_reads};
  // The references give the sets but not their owners; the tables hold
  // the shared objects themselves.
  visibility.package_exports = package_set(scope, scope.exported_names, *path);
  visibility.package_s3_methods = package_set(scope, scope.s3_methods, *path);
  visibility.attached = package_set(scope, scope.imported_packages, *path);
  visibility.incomplete = refs.unresolved;
  visibility.globals_open = refs.globals_open;
  visibility.environments_reassigned = refs.environments_reassigned;
  return visibility;
}

bool NameGroup::contains(std::string_view name) const {
  const bool in_shared = shared && shared->contains(name);
  return (in_shared || own.contains(name)) && !excluded.contains(name);
}

bool NameGroup::contains_any_spelling(std::string_view name) const {
  const std::string_view plain = semantic::strip_backticks(name);
  if (plain.size() != name.size()) {
    return contains(name) || contains(plain);
  }
  return contains(name) || contains("`" + std::string(name) + "`");
}

bool operator==(const NameGroup &a, const NameGroup &b) {
  return same_names(a.shared, b.shared) && a.own == b.own && a.excluded == b.excluded;
}

bool operator==(const Visibility &a, const Visibility &b) {
  return a.visible_names == b.visible_names && a.second_names == b.second_names &&
         same_names(a.package_exports, b.package_exports) &&
         same_names(a.package_s3_methods, b.package_s3_methods) &&
         same_names(a.attached, b.attached) && a.incomplete == b.incomplete &&
         a.globals_open == b.globals_open && a.environments_reassigned == b.environments_reassigned;
}

} // namespace orvex::project_graph
