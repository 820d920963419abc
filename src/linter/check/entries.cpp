#include "src/linter/check/entries.hpp"

#include "src/incremental/file_queries.hpp"
#include "src/project/package_lookups.hpp"
#include "src/project_graph/project_queries.hpp"
#include "src/rindex/provider.hpp"

namespace orvex::linter::check {

namespace {

// The normal form of `path`: for the path `file` was registered under, the
// one found then, so that a lint asks the file system nothing per file.
Path normal_path_of(incremental::IncrementalDb &db, incremental::SourceFile file,
                    const Path &path) {
  if (const std::optional<Path> &registered = db.source_path(file);
      registered && *registered == path) {
    if (const std::optional<Path> &normal = db.source_normal_path(file)) {
      return *normal;
    }
  }
  return db.normalize_path(path);
}

const project::description::DescriptionFacts *
description_facts_for_normal_path(incremental::IncrementalDb &db, const Path &normal) {
  const std::vector<incremental::DescriptionFile> *files = db.descriptions_files();
  if (files == nullptr || files->empty()) {
    return nullptr;
  }
  std::vector<Path> roots;
  roots.reserve(files->size());
  for (const incremental::DescriptionFile file : *files) {
    roots.push_back(db.description_root(file));
  }
  const std::optional<std::size_t> index = project::description_index_for_path(roots, normal);
  if (!index) {
    return nullptr;
  }
  return &incremental::description_facts(db, (*files)[*index]);
}

} // namespace

ProjectContext project_context_for(incremental::IncrementalDb &db, incremental::SourceFile file,
                                   const Path &path) {
  ProjectContext context;
  context.visibility = &project_graph::visible_symbols(db, file);
  // Without an installed-package index (none was loaded, or the cache
  // holds no package) nothing can be resolved against the packages: the
  // rules judge the file on its own, as without a project.
  if (const std::optional<incremental::LibraryData> data = db.library_data();
      data && *data != nullptr && !(*data)->packages.empty()) {
    context.package_index_loaded = true;
    context.resolution = &project_graph::external_resolution(db, file);
    context.package_promises = context.resolution->promises.get();
  } else {
    context.package_promises = project_graph::package_promises_of(db, file);
  }
  const Path normal = normal_path_of(db, file, path);
  context.description_facts = description_facts_for_normal_path(db, normal);
  context.enclosing_package = context.description_facts;
  context.roxygen_topics =
      project::value_for_path(project_graph::project_roxygen_topics(db), normal);
  context.file_globals = &incremental::file_global_declarations(db, file);
  return context;
}

Diagnostics lint_r_file(incremental::IncrementalDb &db, incremental::SourceFile file,
                        const Path &path, const RuleSet &rule_set,
                        const semantic::PackageProvider &provider, const ProjectContext &project,
                        ExpressionFindingsMemo *memo) {
  const incremental::ParsedDocument &parsed = incremental::parsed_document(db, file);
  const semantic::SemanticModel &model = incremental::semantic_model(db, file);
  const semantic::cfg::FileControlFlow &flow = incremental::control_flow(db, file);
  const ExpressionReuse reuse{memo, memo != nullptr && db.source_roxygen_markdown(file)};
  // The rules ask where the file lies (directly in `R/`, under
  // `tests/testthat`) of its normal form: `a.R`, linted inside `R/`, lies
  // in `R/` as much as `R/a.R` does.
  const std::optional<Path> &registered = db.source_path(file);
  const std::optional<Path> &normal = db.source_normal_path(file);
  const Path &located = registered && normal && *registered == path ? *normal : path;
  Diagnostics findings =
      rules::run_rules(rule_set, located, parsed.root(), model, flow, provider, project, reuse);
  for (LintDiagnostic &finding : findings) {
    finding.path = path;
  }
  return findings;
}

Diagnostics lint_text_without_project(
    incremental::IncrementalDb &db, incremental::SourceFile file, const Path &path,
    const RuleSet &rule_set, const semantic::PackageProvider &provider,
    const project::description::DescriptionFacts *enclosing_package, ExpressionFindingsMemo *memo) {
  const incremental::ParsedDocument &parsed = incremental::parsed_document(db, file);
  if (!parsed.diagnostics.empty()) {
    return syntax_error_diagnostics(parsed.diagnostics, path, parsed.root());
  }
  ProjectContext context;
  context.enclosing_package = enclosing_package;
  context.file_globals = &incremental::file_global_declarations(db, file);
  return lint_r_file(db, file, path, rule_set, provider, context, memo);
}

std::expected<std::shared_ptr<const RuleSet>, LintError>
rule_set_for(const config::LintConfig &lint) {
  RuleSet rule_set = RuleSet::from_config(lint);
  if (!rule_set.unknown_rules().empty()) {
    return std::unexpected(LintError{LintError::UnknownRule{rule_set.unknown_rules().front()}});
  }
  return std::make_shared<const RuleSet>(std::move(rule_set));
}

} // namespace orvex::linter::check
