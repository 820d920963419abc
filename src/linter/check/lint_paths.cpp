/*
 * Lints a set of input paths in one run and gathers the outcome in a report. Discovered files are
 * read in parallel and put into a fresh database, joined by context files that inform the
 * project-wide queries but are not linted. Per-file queries are then computed ahead on worker
 * threads, the project-wide ones once on the calling thread, and only then do workers lint each
 * file through a snapshot of their own. Writes to the database sit between the parallel batches,
 * not inside them. DESCRIPTION files are linted last, and their results are merged with those of
 * the R files and sorted by path.
 */
#include "src/linter/check/lint_paths.hpp"

#include <algorithm>
#include <new>
#include <unordered_map>

#include "orvex-base/batch.hpp"
#include "orvex-base/file_io.hpp"
#include "orvex-base/text_position.hpp"
#include "src/incremental/database.hpp"
#include "src/incremental/file_queries.hpp"
#include "src/linter/check/entries.hpp"
#include "src/linter/check/workspace.hpp"
#include "src/project_graph/project_queries.hpp"
#include "src/rindex/provider.hpp"

namespace orvex::linter::check {

namespace {

// How one file read.
struct ReadOutcome {
  // Only `Text` fills `text` and only `Failed` fills `error`. `NotUtf8` carries neither, because
  // such a file is merely listed as skipped.
  enum class Kind : std::uint8_t { Text, NotUtf8, Failed } kind = Kind::Text;
  std::string text;
  std::string error;
};

ReadOutcome read_lint_file(const Path &path) {
  Result<std::string> text = read_file(path);
  if (!text) {
    return ReadOutcome{ReadOutcome::Kind::Failed, {}, text.error().to_string()};
  }
  if (invalid_utf8_message(*text)) {
    return ReadOutcome{ReadOutcome::Kind::NotUtf8, {}, {}};
  }
  return ReadOutcome{ReadOutcome::Kind::Text, std::move(*text), {}};
}

// The vector has its full size before the workers start and each task writes only its own slot, so
// no lock is needed and outcome i belongs to path i.
std::vector<ReadOutcome> read_in_parallel(std::span<const Path> paths) {
  std::vector<ReadOutcome> outcomes(paths.size());
  batch::run_indexed(paths.size(),
                     [&](std::size_t index) { outcomes[index] = read_lint_file(paths[index]); });
  return outcomes;
}

// The per-file queries the lint workers and the project queries read,
// computed ahead; the number of parse errors of a file that does not parse.
std::uint64_t prefetch_file_queries(bool has_descriptions, incremental::IncrementalDb &snapshot,
                                    incremental::SourceFile file) {
  const incremental::ParsedDocument &parsed = incremental::parsed_document(snapshot, file);
  // A file with parse errors stops here, without the remaining queries. The result is therefore
  // nonzero exactly when the file does not parse, which the lint pass uses to choose between
  // syntax errors and rules.
  if (!parsed.diagnostics.empty()) {
    return parsed.diagnostics.size();
  }
  (void)incremental::file_exports(snapshot, file);
  (void)incremental::file_free_reads(snapshot, file);
  (void)incremental::file_qualified_reads(snapshot, file);
  (void)incremental::file_use_only_reads(snapshot, file);
  (void)incremental::source_edges(snapshot, file);
  (void)incremental::top_level_events(snapshot, file);
  (void)incremental::file_roxygen_topics(snapshot, file);
  // These references are prefetched only when there are DESCRIPTION files, the same condition
  // under which `lint_paths` asks for the package usage.
  if (has_descriptions) {
    (void)incremental::package_references(snapshot, file);
  }
  return 0;
}

// A DESCRIPTION file that was read as text, held beside the database until the last batch lints
// it.
struct DescriptionRecord {
  Path path;
  std::string text;
};

} // namespace

std::expected<LintReport, LintError>
lint_paths(std::span<const Path> paths, const config::LintConfig &lint,
           const file_discovery::DiscoverySettings &settings,
           std::shared_ptr<const rindex::InstalledIndex> installed) {
  if (paths.empty()) {
    return std::unexpected(LintError{LintError::NoInputPaths{}});
  }
  // The rules are checked before discovery, so an unknown rule id ends the run before any file is
  // looked for or read.
  RuleSet rule_set = RuleSet::from_config(lint);
  if (!rule_set.unknown_rules().empty()) {
    return std::unexpected(LintError{LintError::UnknownRule{rule_set.unknown_rules().front()}});
  }

  // Duplicate inputs (`lint . R/a.R`) are linted once: discovery lists a
  // file reached through two inputs under the spelling met first.
  auto discovered = file_discovery::discover_files(paths, settings, true);
  if (!discovered) {
    return std::unexpected(lint_error_from_discovery(discovered.error()));
  }
  LintReport report;
  report.warnings = std::move(discovered->warnings);
  if (discovered->r_files.empty() && discovered->description_files.empty()) {
    // With `force_exclude`, finding nothing to lint is a normal outcome: the report holds just the
    // discovery warnings. Otherwise it is an error.
    if (settings.force_exclude) {
      return report;
    }
    return std::unexpected(LintError{LintError::NoLintableFiles{}});
  }

  incremental::IncrementalDatabase db;
  // Every path in `linted` has an entry here, which is what lets the later calls of `at` succeed.
  // The position in `linted` is also the index into `parse_errors`, `out_of_memory` and `results`,
  // so its order must not change after this loop.
  std::unordered_map<Path, incremental::SourceFile> path_map;
  std::vector<Path> linted;
  {
    std::vector<ReadOutcome> outcomes = read_in_parallel(discovered->r_files);
    for (std::size_t index = 0; index < outcomes.size(); ++index) {
      const Path &path = discovered->r_files[index];
      ReadOutcome &outcome = outcomes[index];
      switch (outcome.kind) {
      case ReadOutcome::Kind::Text:
        path_map.emplace(path, db.upsert_source_file(path, std::move(outcome.text)));
        linted.push_back(path);
        break;
      case ReadOutcome::Kind::NotUtf8:
        report.skipped.push_back(path);
        break;
      case ReadOutcome::Kind::Failed:
        // A file that cannot be read is recorded and the run goes on with the others.
        report.read_failures.push_back(
            LintError{LintError::ReadFailed{path, std::move(outcome.error)}});
        break;
      }
    }
  }
  std::vector<DescriptionRecord> descriptions;
  for (const Path &path : discovered->description_files) {
    ReadOutcome outcome = read_lint_file(path);
    switch (outcome.kind) {
    case ReadOutcome::Kind::Text:
      descriptions.push_back(DescriptionRecord{path, std::move(outcome.text)});
      break;
    case ReadOutcome::Kind::NotUtf8:
      report.skipped.push_back(path);
      break;
    case ReadOutcome::Kind::Failed:
      report.read_failures.push_back(
          LintError{LintError::ReadFailed{path, std::move(outcome.error)}});
      break;
    }
  }

  // Files that the linted ones are judged together with. They become workspace members but get no
  // result of their own.
  std::vector<incremental::SourceFile> context_files;
  {
    std::vector<Path> siblings = package_sibling_files(linted);
    // A helper linted without its tests would look unused.
    std::vector<Path> readers = testthat_helper_readers(linted);
    siblings.insert(siblings.end(), std::make_move_iterator(readers.begin()),
                    std::make_move_iterator(readers.end()));
    std::vector<ReadOutcome> outcomes = read_in_parallel(siblings);
    for (std::size_t index = 0; index < outcomes.size(); ++index) {
      // A context file that cannot be read or is not UTF-8 is left out without an entry in the
      // report, as it is not one of the linted files.
      if (outcomes[index].kind == ReadOutcome::Kind::Text) {
        context_files.push_back(
            db.upsert_source_file(siblings[index], std::move(outcomes[index].text)));
      }
    }
  }

  // An empty index replaces a missing one, so both the database and the provider below get a
  // non-null pointer. `project_context_for` treats an index without packages like no index.
  if (!installed) {
    installed = std::make_shared<const rindex::InstalledIndex>();
  }
  db.set_library_data(installed);
  {
    std::vector<incremental::SourceFile> members;
    members.reserve(path_map.size() + context_files.size());
    for (const Path &path : linted) {
      members.push_back(path_map.at(path));
    }
    members.insert(members.end(), context_files.begin(), context_files.end());
    // The members are linted files followed by context files, while the second argument names the
    // linted paths only.
    db.set_workspace(std::move(members), linted);
  }
  load_package_external_reads(db);
  const bool has_descriptions = !descriptions.empty();

  // Pass 1: the linted files' queries; files that do not parse are noted.
  std::vector<std::uint64_t> parse_errors(linted.size(), 0);
  // A file whose analysis runs out of memory is reported as such and left
  // out of the project, so that the project-wide queries do not meet it
  // again; the other files are linted as usual.
  std::vector<char> out_of_memory(linted.size(), 0);
  {
    batch::run_indexed(linted.size(), [&](std::size_t index) {
      try {
        // Each task reads through its own snapshot, which is destroyed when the task ends, so none
        // of them is left when the workspace is set again below.
        const std::unique_ptr<incremental::Snapshot> snapshot = db.snapshot();
        parse_errors[index] =
            prefetch_file_queries(has_descriptions, *snapshot, path_map.at(linted[index]));
      } catch (const std::bad_alloc &) {
        // The flags are `char` because workers write neighbouring elements at the same time. A
        // `std::vector<bool>` packs its elements into shared words, and such writes would race.
        out_of_memory[index] = 1;
      }
    });
  }
  // The workspace is set again without the flagged files: if b ran out of memory among {a, b, c},
  // `kept` is {a, c}. `linted` stays whole, so b still gets its result.
  if (std::ranges::find(out_of_memory, 1) != out_of_memory.end()) {
    std::vector<incremental::SourceFile> members;
    std::vector<Path> kept;
    for (std::size_t index = 0; index < linted.size(); ++index) {
      if (out_of_memory[index] == 0) {
        members.push_back(path_map.at(linted[index]));
        kept.push_back(linted[index]);
      }
    }
    members.insert(members.end(), context_files.begin(), context_files.end());
    db.set_workspace(std::move(members), kept);
  }
  // Pass 2: the context files' queries.
  batch::run_indexed(context_files.size(), [&](std::size_t index) {
    const std::unique_ptr<incremental::Snapshot> snapshot = db.snapshot();
    (void)prefetch_file_queries(has_descriptions, *snapshot, context_files[index]);
  });
  // The project-wide queries, once, before the workers need them.
  (void)project_graph::project_graph(db);
  (void)project_graph::project_roxygen_topics(db);
  if (has_descriptions) {
    (void)project_graph::package_usage(db);
  }

  // The rules ask the loaded index which attached package provides a name,
  // as the fix passes of `--fix` do: a fix that is Safe only for base R's
  // `any` is not offered where an attached package masks `any`.
  const rindex::InstalledPackageProvider provider(installed, nullptr);
  std::vector<FileLintResult> results(linted.size());
  batch::run_indexed(linted.size(), [&](std::size_t index) {
    const std::unique_ptr<incremental::Snapshot> snapshot = db.snapshot();
    const Path &path = linted[index];
    const incremental::SourceFile file = path_map.at(path);
    FileLintResult &result = results[index];
    result.path = path;
    // The file was dropped from the workspace after pass 1, so it is reported as failed without
    // asking any query about it again.
    if (out_of_memory[index] != 0) {
      result.failure = "out of memory";
      return;
    }
    // Memory that runs out while one file is linted fails that file only:
    // what its lint held is released as the work unwinds.
    try {
      // A file that does not parse is blocked: its diagnostics are the syntax errors, its count
      // comes from pass 1 and no rule runs on it.
      if (parse_errors[index] != 0) {
        result.status = LintStatus::Blocked;
        result.count = parse_errors[index];
        result.diagnostics = syntax_error_diagnostics(
            incremental::parsed_document(*snapshot, file).diagnostics, path);
      } else {
        // The context holds pointers to query results obtained through this snapshot, so it stays
        // local to the task and must not be stored in the result.
        const ProjectContext context = project_context_for(*snapshot, file, path);
        result.diagnostics = lint_r_file(*snapshot, file, path, rule_set, provider, context);
        result.count = result.diagnostics.size();
        result.status = result.diagnostics.empty() ? LintStatus::Clean : LintStatus::Findings;
      }
      // The source text is attached only where there are diagnostics; a file without them carries
      // no text.
      if (!result.diagnostics.empty()) {
        result.text = snapshot->source_text(file);
      }
    } catch (const std::bad_alloc &) {
      // The exception may strike after some fields were set, so all of them are put back. The
      // status then reads `Clean` although the file was not fully linted: `failure` is what tells
      // the two apart and has to be looked at first.
      result.diagnostics = {};
      result.text.reset();
      result.status = LintStatus::Clean;
      result.count = 0;
      result.failure = "out of memory";
    }
  });

  std::vector<FileLintResult> description_results(descriptions.size());
  batch::run_indexed(descriptions.size(), [&](std::size_t index) {
    const std::unique_ptr<incremental::Snapshot> snapshot = db.snapshot();
    const DescriptionRecord &record = descriptions[index];
    // The usage is looked up by the normalized path, while the result keeps the path as discovery
    // spelled it.
    const project_graph::PackageUsage *usage =
        project_graph::package_usage_for_path(*snapshot, incremental::normalize_path(record.path));
    FileLint lint_result = lint_description_file(record.path, record.text, rule_set, usage);
    FileLintResult &result = description_results[index];
    result.path = record.path;
    result.is_description = true;
    result.status = lint_result.status;
    // The count is taken before the diagnostics are moved out on the next line.
    result.count = lint_result.diagnostics.size();
    result.diagnostics = std::move(lint_result.diagnostics);
    if (!result.diagnostics.empty()) {
      result.text = SharedText(record.text);
    }
  });
  results.insert(results.end(), std::make_move_iterator(description_results.begin()),
                 std::make_move_iterator(description_results.end()));
  // Puts the DESCRIPTION results, appended at the end, in their place among the R files. The
  // report order thus does not depend on which worker finished first.
  std::ranges::stable_sort(
      results, [](const FileLintResult &a, const FileLintResult &b) { return a.path < b.path; });

  // Counts the files whose text was read, including blocked ones and those that ran out of memory.
  // With 5 R files, of which 1 is not UTF-8 and 1 unreadable, and 1 DESCRIPTION, this gives 3 + 1
  // = 4.
  report.files_checked = path_map.size() + descriptions.size();
  for (const FileLintResult &result : results) {
    // Syntax errors of blocked files are not findings: a file with 3 findings and a blocked one
    // with 2 errors add up to 3.
    if (result.status == LintStatus::Findings) {
      report.findings += result.count;
    }
  }
  report.results = std::move(results);
  return report;
}

} // namespace orvex::linter::check
