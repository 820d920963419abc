// The lint of one R file of a database, shared by the run over many files
// (`lint_paths`) and the entries for one file (`single_file`): it reads the
// database alone, through whatever handle it is given, so any number of
// threads may lint on snapshots at once.
#pragma once

#include <cstdint>

#include "orvex-base/path.hpp"
#include "src/incremental/database.hpp"
#include "src/linter/rule_set.hpp"
#include "src/linter/run_rules.hpp"

namespace orvex::ide {

/// What the lint of one R file found.
struct FileFindings {
  linter::LintStatus status = linter::LintStatus::Clean;
  /// Findings: their number; Blocked: the number of parse errors; Clean: 0.
  std::uint64_t count = 0;
  /// The rules' findings, or the "syntax-error" findings of a file that
  /// does not parse; each carries `path`.
  linter::Diagnostics diagnostics;
};

/// Lints `file` under `path`. A file that does not parse is Blocked with
/// its syntax errors and no rule runs. A workspace member is linted with
/// its project (visibility, resolution, its package's facts); any other
/// file alone, with the facts of the nearest registered DESCRIPTION above
/// `path` for its package name and floors. With the file's `memo` the
/// rules look again only at the top-level expressions that changed since
/// the lint that left it; the findings are the same.
FileFindings lint_file(incremental::IncrementalDb &snapshot, incremental::SourceFile file,
                       const Path &path, const linter::RuleSet &rule_set,
                       const semantic::PackageProvider &provider,
                       linter::ExpressionFindingsMemo *memo = nullptr);

/// Computes ahead the per-file queries that the lint workers and the
/// project-wide queries read of `file` (`with_description_reads`: also its
/// package references, which the DESCRIPTION rules read). Returns the number
/// of parse errors of a file that does not parse, whose queries are not run.
std::uint64_t prefetch_file_queries(incremental::IncrementalDb &snapshot,
                                    incremental::SourceFile file, bool with_description_reads);

/// `prefetch_file_queries` for every workspace member, in parallel on
/// snapshots of `snapshot`, so that the first lint of a file in a package
/// does not parse and analyse the package's other files one by one. A
/// cancellation of `snapshot` is rethrown here.
void prefetch_workspace_queries(const incremental::Snapshot &snapshot);

} // namespace orvex::ide
