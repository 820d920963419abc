// Linting one R file: the core every entry shares (`lint_r_file`), a
// workspace member with its whole project (`lint_file_with_project`,
// `lint_single_file_in_project`), and a text with no project at all
// (`lint_text_without_project`, `build_single_file_database`,
// `lint_source_in_memory`, for standard input and editor code actions).
#pragma once

#include <expected>
#include <memory>
#include <string_view>

#include "orvex-base/path.hpp"
#include "src/config/lint_config.hpp"
#include "src/incremental/database.hpp"
#include "src/linter/check/lint_error.hpp"
#include "src/linter/rule_set.hpp"
#include "src/linter/run_rules.hpp"

namespace orvex::linter::check {

using LintResult = std::expected<Diagnostics, LintError>;

/// One R file to lint with its project, and the shared rule set.
struct LintJob {
  incremental::SourceFile file;
  std::shared_ptr<const RuleSet> rule_set;
};

/// The facts of the DESCRIPTION of the package enclosing `path` among the
/// database's DESCRIPTION files; null outside every package.
const project::description::DescriptionFacts *
description_facts_for_path(incremental::IncrementalDb &db, const Path &path);

/// The roxygen topics of the package enclosing `path`; null outside every
/// package.
const project::roxygen::RoxygenTopics *roxygen_topics_for_path(incremental::IncrementalDb &db,
                                                               const Path &path);

/// The project context of a workspace member: its visibility, its external
/// resolution (when a library index exists) and its package's facts.
ProjectContext project_context_for(incremental::IncrementalDb &db, incremental::SourceFile file,
                                   const Path &path);

/// Runs the rules over the file's parse, model and control flow and stamps
/// `path` into every finding. Parse errors are not looked at.
Diagnostics lint_r_file(incremental::IncrementalDb &db, incremental::SourceFile file,
                        const Path &path, const RuleSet &rule_set,
                        const semantic::PackageProvider &provider, const ProjectContext &project);

/// A workspace member with its whole project, on a snapshot.
Diagnostics lint_file_with_project(incremental::IncrementalDb &snapshot, const LintJob &job,
                                   const semantic::PackageProvider &provider);

/// The command line's lint of one file in its project: loads its package
/// first. A file that does not parse gives no findings (and so no fixes).
LintResult lint_single_file_in_project(incremental::IncrementalDatabase &db, const Path &path,
                                       incremental::SourceFile file, const config::LintConfig &lint,
                                       const semantic::PackageProvider &provider);

/// A file with no project context; parse errors become "syntax-error"
/// findings and no rule runs.
LintResult lint_text_without_project(incremental::IncrementalDb &db, incremental::SourceFile file,
                                     const Path &path, const config::LintConfig &lint,
                                     const semantic::PackageProvider &provider);

/// `lint_text_without_project` of `text` in a database of its own, parsed
/// with the roxygen-markdown setting of the package that would enclose
/// `path`.
LintResult build_single_file_database(const Path &path, std::string_view text,
                                      const config::LintConfig &lint,
                                      const semantic::PackageProvider &provider);

/// `build_single_file_database` with an empty package index.
LintResult lint_source_in_memory(const Path &path, std::string_view text,
                                 const config::LintConfig &lint);

} // namespace orvex::linter::check
