#include "src/linter/check/entries.hpp"

#include "src/incremental/file_queries.hpp"
#include "src/linter/check/workspace.hpp"
#include "src/project/package_lookups.hpp"
#include "src/project/package_root.hpp"
#include "src/project_graph/project_queries.hpp"
#include "src/rindex/provider.hpp"

namespace orvex::linter::check {

namespace {

// The rule set of `lint`, or the error that names its first unknown rule.
std::expected<RuleSet, LintError> rule_set_for(const config::LintConfig &lint) {
  RuleSet rule_set = RuleSet::from_config(lint);
  if (!rule_set.unknown_rules().empty()) {
    return std::unexpected(LintError{LintError::UnknownRule{rule_set.unknown_rules().front()}});
  }
  return rule_set;
}

} // namespace

const project::description::DescriptionFacts *
description_facts_for_path(incremental::IncrementalDb &db, const Path &path) {
  const std::vector<incremental::DescriptionFile> *files = db.descriptions_files();
  if (files == nullptr || files->empty()) {
    return nullptr;
  }
  std::vector<Path> roots;
  roots.reserve(files->size());
  for (const incremental::DescriptionFile file : *files) {
    roots.push_back(db.description_root(file));
  }
  const std::optional<std::size_t> index =
      project::description_index_for_path(roots, incremental::normalize_path(path));
  if (!index) {
    return nullptr;
  }
  return &incremental::description_facts(db, (*files)[*index]);
}

const project::roxygen::RoxygenTopics *roxygen_topics_for_path(incremental::IncrementalDb &db,
                                                               const Path &path) {
  return project::value_for_path(project_graph::project_roxygen_topics(db),
                                 incremental::normalize_path(path));
}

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
  }
  context.description_facts = description_facts_for_path(db, path);
  context.roxygen_topics = roxygen_topics_for_path(db, path);
  return context;
}

Diagnostics lint_r_file(incremental::IncrementalDb &db, incremental::SourceFile file,
                        const Path &path, const RuleSet &rule_set,
                        const semantic::PackageProvider &provider, const ProjectContext &project) {
  const incremental::ParsedDocument &parsed = incremental::parsed_document(db, file);
  const semantic::SemanticModel &model = incremental::semantic_model(db, file);
  const semantic::cfg::FileControlFlow &flow = incremental::control_flow(db, file);
  Diagnostics findings =
      rules::run_rules(rule_set, path, parsed.root(), model, flow, provider, project);
  for (LintDiagnostic &finding : findings) {
    finding.path = path;
  }
  return findings;
}

Diagnostics lint_file_with_project(incremental::IncrementalDb &snapshot, const LintJob &job,
                                   const semantic::PackageProvider &provider) {
  const Path path = snapshot.source_path(job.file).value_or(Path());
  const ProjectContext context = project_context_for(snapshot, job.file, path);
  return lint_r_file(snapshot, job.file, path, *job.rule_set, provider, context);
}

LintResult lint_single_file_in_project(incremental::IncrementalDatabase &db, const Path &path,
                                       incremental::SourceFile file, const config::LintConfig &lint,
                                       const semantic::PackageProvider &provider) {
  auto rule_set = rule_set_for(lint);
  if (!rule_set) {
    return std::unexpected(std::move(rule_set.error()));
  }
  ensure_workspace_input(db, path, file);
  const LintJob job{file, std::make_shared<const RuleSet>(std::move(*rule_set))};
  if (!incremental::parsed_document(db, file).diagnostics.empty()) {
    return Diagnostics{};
  }
  (void)project_graph::workspace_project(db);
  const std::unique_ptr<incremental::Snapshot> snapshot = db.snapshot();
  Diagnostics findings = lint_file_with_project(*snapshot, job, provider);
  // The findings carry the path the caller named the file by.
  for (LintDiagnostic &finding : findings) {
    finding.path = path;
  }
  return findings;
}

LintResult lint_text_without_project(incremental::IncrementalDb &db, incremental::SourceFile file,
                                     const Path &path, const config::LintConfig &lint,
                                     const semantic::PackageProvider &provider) {
  auto rule_set = rule_set_for(lint);
  if (!rule_set) {
    return std::unexpected(std::move(rule_set.error()));
  }
  const incremental::ParsedDocument &parsed = incremental::parsed_document(db, file);
  if (!parsed.diagnostics.empty()) {
    return syntax_error_diagnostics(parsed.diagnostics, path);
  }
  return lint_r_file(db, file, path, *rule_set, provider, ProjectContext{});
}

LintResult build_single_file_database(const Path &path, std::string_view text,
                                      const config::LintConfig &lint,
                                      const semantic::PackageProvider &provider) {
  incremental::IncrementalDatabase db;
  const incremental::SourceFile file = db.create_pathless_source_file(SharedText(text));
  db.set_roxygen_markdown(file, project::package_roxygen_markdown(path));
  return lint_text_without_project(db, file, path, lint, provider);
}

LintResult lint_source_in_memory(const Path &path, std::string_view text,
                                 const config::LintConfig &lint) {
  const rindex::InstalledPackageProvider provider(std::make_shared<rindex::InstalledIndex>(),
                                                  nullptr);
  return build_single_file_database(path, text, lint, provider);
}

} // namespace orvex::linter::check
