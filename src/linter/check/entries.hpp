// Linting one R file of a database, reading nothing but the database: the
// core every entry shares (`lint_r_file`), the project context of a
// workspace member (`project_context_for`), and a text with no project at
// all (`lint_text_without_project`). The entries that load files first sit
// above, in `ide/`.
#pragma once

#include <expected>
#include <memory>

#include "orvex-base/path.hpp"
#include "src/config/lint_config.hpp"
#include "src/incremental/database.hpp"
#include "src/linter/check/lint_error.hpp"
#include "src/linter/rule_set.hpp"
#include "src/linter/run_rules.hpp"

namespace orvex::linter::check {

using LintResult = std::expected<Diagnostics, LintError>;

/// The project context of a workspace member: its visibility, its external
/// resolution (when a library index exists) and its package's facts.
ProjectContext project_context_for(incremental::IncrementalDb &db, incremental::SourceFile file,
                                   const Path &path);

/// Runs the rules over the file's parse, model and control flow and stamps
/// `path` into every finding. Parse errors are not looked at. With a
/// `memo` (the file's, kept from its last lint), the findings of unchanged
/// top-level expressions are reused: the result is the same.
Diagnostics lint_r_file(incremental::IncrementalDb &db, incremental::SourceFile file,
                        const Path &path, const RuleSet &rule_set,
                        const semantic::PackageProvider &provider, const ProjectContext &project,
                        ExpressionFindingsMemo *memo = nullptr);

/// A file with no project context; parse errors become "syntax-error"
/// findings and no rule runs. `enclosing_package` is the facts of the
/// DESCRIPTION of the package that encloses `path` (null outside every
/// package): the package name and floors the rules read.
Diagnostics
lint_text_without_project(incremental::IncrementalDb &db, incremental::SourceFile file,
                          const Path &path, const RuleSet &rule_set,
                          const semantic::PackageProvider &provider,
                          const project::description::DescriptionFacts *enclosing_package,
                          ExpressionFindingsMemo *memo = nullptr);

/// The rule set of `lint`, or the error that names its first unknown rule.
std::expected<std::shared_ptr<const RuleSet>, LintError>
rule_set_for(const config::LintConfig &lint);

} // namespace orvex::linter::check
