/*
 * Lints one file through a database handle, and fills the per-file queries ahead of such lints.
 * The parse comes first on both paths: a file with parse errors yields those errors or their
 * number and goes no further. A file that parses is linted with its project when it is a workspace
 * member, and otherwise with the closest registered DESCRIPTION. The workspace prefetch runs the
 * per-file prefetch for each member in parallel, giving each job its own snapshot.
 */
#include "src/ide/lint_file.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "orvex-base/batch.hpp"

#include "src/incremental/file_queries.hpp"
#include "src/linter/check/entries.hpp"

namespace orvex::ide {

namespace {

// The facts of the registered DESCRIPTION nearest above `path`, the path
// `file` is linted under; null when none of its ancestors has one. The
// file's normal path was found when it was registered under `path`.
const project::description::DescriptionFacts *
nearest_registered_description(incremental::IncrementalDb &db, incremental::SourceFile file,
                               const Path &path) {
  const std::optional<Path> &registered = db.source_path(file);
  const std::optional<Path> &normal = db.source_normal_path(file);
  // The stored normal path belongs to the registered path only. A file linted under another path
  // has that path normalized instead, so the search climbs from where it is linted.
  const Path located =
      registered && normal && *registered == path ? *normal : db.normalize_path(path);
  // The climb starts at the file's directory and returns at the first hit, so with a DESCRIPTION
  // in both a/ and a/b/, the file a/b/R/x.R gets the one in a/b/.
  for (std::optional<Path> ancestor = located.parent(); ancestor; ancestor = ancestor->parent()) {
    if (const std::optional<incremental::DescriptionFile> description =
            db.description_file_for_root(*ancestor)) {
      return &incremental::description_facts(db, *description);
    }
  }
  return nullptr;
}

// The binary search relies on the member list being sorted by the order of SourceFile. Without a
// member list no file is a member.
bool is_workspace_member(incremental::IncrementalDb &db, incremental::SourceFile file) {
  const std::vector<incremental::SourceFile> *members = db.workspace_members();
  return members != nullptr && std::ranges::binary_search(*members, file);
}

} // namespace

FileFindings lint_file(incremental::IncrementalDb &snapshot, incremental::SourceFile file,
                       const Path &path, const linter::RuleSet &rule_set,
                       const semantic::PackageProvider &provider,
                       linter::ExpressionFindingsMemo *memo) {
  FileFindings findings;
  const incremental::ParsedDocument &parsed = incremental::parsed_document(snapshot, file);
  if (!parsed.diagnostics.empty()) {
    findings.status = linter::LintStatus::Blocked;
    findings.count = parsed.diagnostics.size();
    findings.diagnostics =
        linter::syntax_error_diagnostics(parsed.diagnostics, path, parsed.root());
    return findings;
  }
  // Membership is settled only after the parse check, so a broken file never has a project context
  // built for it.
  if (is_workspace_member(snapshot, file)) {
    const linter::ProjectContext context = linter::check::project_context_for(snapshot, file, path);
    findings.diagnostics =
        linter::check::lint_r_file(snapshot, file, path, rule_set, provider, context, memo);
  } else {
    findings.diagnostics = linter::check::lint_text_without_project(
        snapshot, file, path, rule_set, provider,
        nearest_registered_description(snapshot, file, path), memo);
  }
  findings.count = findings.diagnostics.size();
  findings.status =
      findings.diagnostics.empty() ? linter::LintStatus::Clean : linter::LintStatus::Findings;
  return findings;
}

std::uint64_t prefetch_file_queries(incremental::IncrementalDb &snapshot,
                                    incremental::SourceFile file, bool with_description_reads) {
  const incremental::ParsedDocument &parsed = incremental::parsed_document(snapshot, file);
  if (!parsed.diagnostics.empty()) {
    return parsed.diagnostics.size();
  }
  // The scope's facts of the file, and each fact they are made of.
  (void)incremental::file_scope_facts(snapshot, file);
  (void)incremental::file_roxygen_topics(snapshot, file);
  (void)incremental::file_global_declarations(snapshot, file);
  // Package references are left out unless asked for, which spares the work in a workspace without
  // a DESCRIPTION.
  if (with_description_reads) {
    (void)incremental::package_references(snapshot, file);
  }
  return 0;
}

void prefetch_workspace_queries(const incremental::Snapshot &snapshot) {
  const std::unique_ptr<incremental::Snapshot> reader = snapshot.snapshot();
  const std::vector<incremental::SourceFile> *members = reader->workspace_members();
  // With fewer than two members there is no other file to prepare, and a single file's queries are
  // left to its own lint.
  if (members == nullptr || members->size() < 2) {
    return;
  }
  // The workers index this copy, so they do not read the list through the reader's snapshot.
  const std::vector<incremental::SourceFile> files = *members;
  const auto *descriptions = reader->descriptions_files();
  const bool with_description_reads = descriptions != nullptr && !descriptions->empty();
  batch::run_indexed(files.size(), [&](std::size_t index) {
    // Each job opens its own snapshot, so no two workers share a handle while they compute
    // queries.
    const std::unique_ptr<incremental::Snapshot> own = snapshot.snapshot();
    (void)prefetch_file_queries(*own, files[index], with_description_reads);
  });
}

} // namespace orvex::ide
