#include "src/ide/lint_paths.hpp"

#include <algorithm>
#include <atomic>
#include <new>
#include <optional>

#include "orvex-base/batch.hpp"
#include "orvex-base/file_io.hpp"
#include "orvex-base/text_position.hpp"
#include "src/file_discovery/package_roots.hpp"
#include "src/ide/lint_file.hpp"
#include "src/ide/loader.hpp"
#include "src/incremental/database.hpp"
#include "src/incremental/file_queries.hpp"
#include "src/linter/check/entries.hpp"
#include "src/project_graph/package_usage.hpp"
#include "src/project_graph/project_graph.hpp"
#include "src/project_graph/project_indexes.hpp"
#include "src/project_graph/project_queries.hpp"
#include "src/rindex/default_packages.hpp"
#include "src/rindex/provider.hpp"

namespace orvex::ide {

namespace {

using linter::check::LintError;

// How one file read. A text read for the database comes with its path's
// normal form, found on the worker that read it: the database's owner then
// only registers it.
struct ReadOutcome {
  enum class Kind : std::uint8_t { Text, NotUtf8, Failed } kind = Kind::Text;
  std::string text;
  std::string error;
  Path normal_path;
};

ReadOutcome read_lint_file(const Path &path) {
  Result<std::string> text = read_file(path);
  if (!text) {
    return ReadOutcome{ReadOutcome::Kind::Failed, {}, text.error().to_string(), {}};
  }
  if (invalid_utf8_message(*text)) {
    return ReadOutcome{ReadOutcome::Kind::NotUtf8, {}, {}, {}};
  }
  return ReadOutcome{ReadOutcome::Kind::Text, std::move(*text), {}, {}};
}

// `read_lint_file` of a file for the database, with its normal path.
ReadOutcome read_source_for_database(const Path &path, PathNormalizer &normalizer) {
  ReadOutcome outcome = read_lint_file(path);
  if (outcome.kind == ReadOutcome::Kind::Text) {
    outcome.normal_path = normalizer.normalize(path);
  }
  return outcome;
}

std::vector<ReadOutcome> read_in_parallel(std::span<const Path> paths, PathNormalizer &normalizer) {
  std::vector<ReadOutcome> outcomes(paths.size());
  batch::run_indexed(paths.size(), [&](std::size_t index) {
    outcomes[index] = read_source_for_database(paths[index], normalizer);
  });
  return outcomes;
}

struct DescriptionInput {
  Path path;
  std::string text;
};

// What a run reads of its packages beside the R files: the package
// siblings and test readers of the discovered files, and the texts and
// external reads of the packages they are in. It is read on the pool while
// the R files are read, from the discovered paths.
struct PackageReadAhead {
  /// The discovered R files the siblings were found for.
  std::vector<Path> files;
  std::vector<Path> siblings;
  std::vector<PackageTexts> packages;
  std::vector<std::pair<Path, project::SortedNames>> external_reads;
  /// Whether all of it was read: memory may run out on the way, and the
  /// run then reads what it needs itself.
  bool complete = false;
};

// The siblings of `ahead.files` and their tests, and the packages' texts.
void read_ahead(PackageReadAhead &ahead) {
  ahead.siblings = package_sibling_files(ahead.files);
  // A helper linted without its tests would look unused.
  std::vector<Path> readers = testthat_helper_readers(ahead.files);
  ahead.siblings.insert(ahead.siblings.end(), std::make_move_iterator(readers.begin()),
                        std::make_move_iterator(readers.end()));
  // The packages are found as the loader finds them, from the normal form
  // of each file's directory; a root found otherwise is read by the loader.
  std::vector<Path> directories;
  for (const std::vector<Path> *paths : {&ahead.files, &ahead.siblings}) {
    for (const Path &path : *paths) {
      // `a.R`, linted inside `R/`, has a package too: its directory is the
      // working one.
      std::optional<Path> parent = path.parent();
      if (!parent) {
        parent = absolute_path(path).parent();
      }
      if (parent) {
        directories.push_back(std::move(*parent));
      }
    }
  }
  std::ranges::sort(directories);
  directories.erase(std::ranges::unique(directories).begin(), directories.end());
  for (Path &directory : directories) {
    directory = normalize_path(directory);
  }
  std::ranges::sort(directories);
  directories.erase(std::ranges::unique(directories).begin(), directories.end());
  const std::vector<Path> roots = file_discovery::collect_package_roots(directories);
  for (const Path &root : roots) {
    ahead.packages.push_back(read_package_texts(root));
  }
  ahead.external_reads = read_package_external_reads(roots);
  ahead.complete = true;
}

// `read_ahead` on the pool, which takes no exception: what memory ran out
// for is read again by the run.
void read_ahead_quietly(PackageReadAhead &ahead) noexcept {
  try {
    read_ahead(ahead);
  } catch (const std::bad_alloc &) {
    ahead.complete = false;
  }
}

// The state of one run between its steps.
struct Run {
  /// Each file is analysed once.
  incremental::IncrementalDatabase db{&normalize_path, incremental::Revisits::None};
  Loader loader{db};
  /// The normal paths of the files read, their directories' found once.
  PathNormalizer normalizer;
  LintReport report;
  /// The R files to lint, as discovery named them, and the database file
  /// of each (a path named twice has one file).
  std::vector<Path> linted;
  std::vector<incremental::SourceFile> linted_files;
  /// The package siblings and test readers loaded as context only.
  std::vector<incremental::SourceFile> context_files;
  std::vector<DescriptionInput> descriptions;
  PackageReadAhead ahead;
  /// Per linted file: its number of parse errors, and whether its analysis
  /// ran out of memory.
  std::vector<std::uint64_t> parse_errors;
  std::vector<char> out_of_memory;
};

// Notes a file that could not be used in the report.
void note_unread(LintReport &report, const Path &path, ReadOutcome &outcome) {
  if (outcome.kind == ReadOutcome::Kind::NotUtf8) {
    report.skipped.push_back(path);
  } else if (outcome.kind == ReadOutcome::Kind::Failed) {
    report.read_failures.push_back(
        LintError{LintError::ReadFailed{path, std::move(outcome.error)}});
  }
}

// The export lists of R's default packages, in parallel. A package file
// that cannot be read, or memory that runs out, leaves its slot unset for
// the query that needs it, which then reads it itself.
void prefetch_default_exports(const rindex::InstalledIndex &installed) {
  const auto &packages = rindex::kDefaultAttachedPackages;
  batch::run_indexed(packages.size(), [&](std::size_t index) {
    try {
      (void)rindex::lookup_package_exports(installed, packages[index]);
    } catch (const std::bad_alloc &) {
    }
  });
}

// Step 1: the discovered files, the R files read in parallel into the
// database, the DESCRIPTION files kept for their own lint; a file named in
// `texts` is taken as its given text instead. The paths of the R files read
// are moved into the run.
void read_discovered_files(Run &run, file_discovery::DiscoveredFiles &discovered,
                           const LintTexts &texts) {
  const std::span<Path> r_files = discovered.r_files;
  std::vector<ReadOutcome> outcomes(r_files.size());
  batch::run_indexed(r_files.size(), [&](std::size_t index) {
    if (!texts.contains(r_files[index])) {
      outcomes[index] = read_source_for_database(r_files[index], run.normalizer);
    }
  });
  run.linted.reserve(r_files.size());
  run.linted_files.reserve(r_files.size());
  for (std::size_t index = 0; index < outcomes.size(); ++index) {
    Path &path = r_files[index];
    ReadOutcome &outcome = outcomes[index];
    if (const auto given = texts.find(path); given != texts.end()) {
      run.linted_files.push_back(run.loader.load_text(path, given->second));
      run.linted.push_back(std::move(path));
    } else if (outcome.kind == ReadOutcome::Kind::Text) {
      run.linted_files.push_back(run.loader.load_normalized_text(
          path, outcome.normal_path, SharedText::adopt(std::move(outcome.text))));
      run.linted.push_back(std::move(path));
    } else {
      note_unread(run.report, path, outcome);
    }
  }
  // The paths moved on; their list is not read again, and its array would
  // stay for the whole run.
  discovered.r_files = {};
  for (const Path &path : discovered.description_files) {
    if (const auto given = texts.find(path); given != texts.end()) {
      run.descriptions.push_back(DescriptionInput{path, std::string(given->second.view())});
      continue;
    }
    ReadOutcome outcome = read_lint_file(path);
    if (outcome.kind == ReadOutcome::Kind::Text) {
      run.descriptions.push_back(DescriptionInput{path, std::move(outcome.text)});
    } else {
      note_unread(run.report, path, outcome);
    }
  }
}

// Step 2: the package siblings of the linted files and the tests that read
// their testthat helpers, loaded as context (analysed, not reported). They
// were found ahead for the discovered files; when some of those could not
// be read they are found again for the files linted.
void load_package_siblings(Run &run) {
  std::vector<Path> siblings;
  if (run.ahead.complete && run.linted == run.ahead.files) {
    siblings = std::move(run.ahead.siblings);
  } else {
    PackageReadAhead again;
    again.files = run.linted;
    read_ahead(again);
    siblings = std::move(again.siblings);
  }
  run.ahead.files = {};
  run.ahead.siblings = {};
  if (!run.ahead.complete) {
    run.ahead.packages = {};
    run.ahead.external_reads = {};
  }
  std::vector<ReadOutcome> outcomes = read_in_parallel(siblings, run.normalizer);
  for (std::size_t index = 0; index < outcomes.size(); ++index) {
    if (outcomes[index].kind == ReadOutcome::Kind::Text) {
      run.context_files.push_back(
          run.loader.load_normalized_text(siblings[index], outcomes[index].normal_path,
                                          SharedText::adopt(std::move(outcomes[index].text))));
    }
  }
}

// The workspace of the linted files that are kept, and the context files.
// It names no roots: those are the folders an editor opened, which only the
// language server reads, and a run over many files would hold every path
// once more.
void set_workspace(Run &run, bool loaded) {
  std::vector<incremental::SourceFile> members;
  std::vector<Path> roots;
  members.reserve(run.linted.size() + run.context_files.size());
  for (std::size_t index = 0; index < run.linted.size(); ++index) {
    if (run.out_of_memory.empty() || run.out_of_memory[index] == 0) {
      members.push_back(run.linted_files[index]);
    }
  }
  members.insert(members.end(), run.context_files.begin(), run.context_files.end());
  if (loaded) {
    run.db.set_workspace(std::move(members), std::move(roots));
  } else {
    run.loader.set_workspace(std::move(members), std::move(roots), std::move(run.ahead.packages),
                             std::move(run.ahead.external_reads));
  }
}

// Step 3: the per-file queries, the linted files' first (files that do not
// parse are noted), then the context files'. A file whose analysis runs
// out of memory is reported as such and left out of the project, so that
// the project-wide queries do not meet it again; the other files are
// linted as usual.
void prefetch_queries(Run &run) {
  const bool has_descriptions = !run.descriptions.empty();
  run.parse_errors.assign(run.linted.size(), 0);
  run.out_of_memory.assign(run.linted.size(), 0);
  batch::run_indexed(run.linted.size(), [&](std::size_t index) {
    try {
      const std::unique_ptr<incremental::Snapshot> snapshot = run.db.snapshot();
      run.parse_errors[index] =
          prefetch_file_queries(*snapshot, run.linted_files[index], has_descriptions);
    } catch (const std::bad_alloc &) {
      run.out_of_memory[index] = 1;
    }
  });
  if (std::ranges::find(run.out_of_memory, 1) != run.out_of_memory.end()) {
    set_workspace(run, true);
  }
  batch::run_indexed(run.context_files.size(), [&](std::size_t index) {
    const std::unique_ptr<incremental::Snapshot> snapshot = run.db.snapshot();
    (void)prefetch_file_queries(*snapshot, run.context_files[index], has_descriptions);
  });
}

// The control flow of every linted file that parses, which the rules read
// and which needs nothing but the file's own tree. Memory that runs out
// leaves a file's for its lint, which then fails as it would have.
void prefetch_control_flow(Run &run) noexcept {
  try {
    batch::run_indexed(run.linted_files.size(), [&](std::size_t index) {
      if (run.parse_errors[index] != 0 || run.out_of_memory[index] != 0) {
        return;
      }
      try {
        const std::unique_ptr<incremental::Snapshot> snapshot = run.db.snapshot();
        (void)incremental::control_flow(*snapshot, run.linted_files[index]);
      } catch (const std::bad_alloc &) {
      }
    });
  } catch (const std::bad_alloc &) {
  }
}

// What the functions of each package do with their parameters, which the
// rules of every file of the package read: the seeds of its `R/` files on
// the pool, then the table of the whole package. Files of no package are
// left alone, so that they hold no seeds.
void prefetch_package_promises(Run &run) {
  const std::unique_ptr<incremental::Snapshot> snapshot = run.db.snapshot();
  std::vector<incremental::SourceFile> files;
  for (const auto &[root, members] : project_graph::package_code_files(*snapshot)) {
    files.insert(files.end(), members.begin(), members.end());
  }
  if (files.empty()) {
    return;
  }
  batch::run_indexed(files.size(), [&](std::size_t index) {
    const std::unique_ptr<incremental::Snapshot> own = run.db.snapshot();
    (void)project_graph::file_promise_names(*own, files[index]);
    (void)incremental::file_function_promise_seeds(*own, files[index]);
  });
  (void)project_graph::project_promises(*snapshot);
}

// Step 4: the project-wide queries, once, before the workers need them.
// They read only per-file facts that are in place by now and not one
// another, so each runs on a snapshot of its own beside the others. They
// keep a few workers busy: the others meanwhile build what the rules read
// of each file alone, so that the lint finds it done.
void compute_project_queries(Run &run) {
  const std::size_t count = run.descriptions.empty() ? 3 : 4;
  const batch::BackgroundWork flows([&run] { prefetch_control_flow(run); });
  batch::run_indexed(count, [&](std::size_t index) {
    const std::unique_ptr<incremental::Snapshot> snapshot = run.db.snapshot();
    switch (index) {
    case 0:
      (void)project_graph::project_graph(*snapshot);
      break;
    case 1:
      (void)project_graph::project_roxygen_topics(*snapshot);
      break;
    case 2:
      prefetch_package_promises(run);
      break;
    default:
      (void)project_graph::package_usage(*snapshot);
      break;
    }
  });
}

// Per result: whether another result has the same path.
std::vector<char> repeated_paths(std::span<const FileLintResult> results) {
  std::vector<std::size_t> order(results.size());
  for (std::size_t index = 0; index < order.size(); ++index) {
    order[index] = index;
  }
  std::ranges::sort(
      order, [&](std::size_t a, std::size_t b) { return results[a].path < results[b].path; });
  std::vector<char> repeated(results.size(), 0);
  for (std::size_t at = 1; at < order.size(); ++at) {
    if (results[order[at]].path == results[order[at - 1]].path) {
      repeated[order[at]] = 1;
      repeated[order[at - 1]] = 1;
    }
  }
  return repeated;
}

// The lint of one R file into `result`, `finish` called on it. Memory that
// runs out while the file is linted fails that file only: what its lint
// held is released as the work unwinds.
void lint_r_file(Run &run, const linter::RuleSet &rule_set,
                 const semantic::PackageProvider &provider, std::size_t index,
                 FileLintResult &result, const FileFinisher &finish) {
  if (run.out_of_memory[index] != 0) {
    result.failure = "out of memory";
    return;
  }
  try {
    const std::unique_ptr<incremental::Snapshot> snapshot = run.db.snapshot();
    const incremental::SourceFile file = run.linted_files[index];
    FileFindings findings = lint_file(*snapshot, file, result.path, rule_set, provider);
    result.status = findings.status;
    result.count = findings.count;
    result.diagnostics = std::move(findings.diagnostics);
    if (!result.diagnostics.empty()) {
      result.text = snapshot->source_text(file);
    }
    if (finish) {
      finish(result);
    }
  } catch (const std::bad_alloc &) {
    result.diagnostics = {};
    result.rendered = {};
    result.text.reset();
    result.status = linter::LintStatus::Clean;
    result.count = 0;
    result.failure = "out of memory";
  }
}

// Called with the index of each result of a step once it is linted and
// finished.
using ResultDone = std::function<void(std::size_t)>;

// The results of the linted R files, their paths moved from the run, whose
// list of them goes before the rules run: nothing reads it any more.
std::vector<FileLintResult> r_file_results(Run &run) {
  std::vector<FileLintResult> results(run.linted.size());
  for (std::size_t index = 0; index < results.size(); ++index) {
    results[index].path = std::move(run.linted[index]);
  }
  run.linted = {};
  return results;
}

// Step 5: every DESCRIPTION file on the pool, with its package's usage.
// They are linted before the R files: a package's DESCRIPTION sorts before
// its `R/` files in the report, which can then be written as they come.
void lint_descriptions(Run &run, const linter::RuleSet &rule_set, const FileFinisher &finish,
                       std::vector<FileLintResult> &results, const ResultDone &done) {
  batch::run_indexed(run.descriptions.size(), [&](std::size_t index) {
    const std::unique_ptr<incremental::Snapshot> snapshot = run.db.snapshot();
    const DescriptionInput &input = run.descriptions[index];
    const project_graph::PackageUsage *usage =
        project_graph::package_usage_for_path(*snapshot, snapshot->normalize_path(input.path));
    linter::FileLint lint = linter::lint_description_file(input.path, input.text, rule_set, usage);
    FileLintResult &result = results[index];
    result.path = input.path;
    result.is_description = true;
    result.status = lint.status;
    result.count = lint.diagnostics.size();
    result.diagnostics = std::move(lint.diagnostics);
    if (!result.diagnostics.empty()) {
      result.text = SharedText(input.text);
    }
    if (finish) {
      finish(result);
    }
    done(index);
  });
}

// Step 6: every linted R file on the pool, each on a snapshot of its own.
// Given a `sequence` of the results' indices, the workers take the files
// in that order, each the next not yet taken: the files then finish about
// in that order, and a report written in it follows the lint closely.
void lint_r_files(Run &run, const linter::RuleSet &rule_set,
                  const semantic::PackageProvider &provider, const FileFinisher &finish,
                  std::vector<FileLintResult> &results, const ResultDone &done,
                  std::span<const std::size_t> sequence) {
  const std::vector<char> repeated = finish ? repeated_paths(results) : std::vector<char>();
  std::atomic<std::size_t> next{0};
  batch::run_indexed(results.size(), [&](std::size_t job) {
    const std::size_t index =
        sequence.empty() ? job : sequence[next.fetch_add(1, std::memory_order_relaxed)];
    lint_r_file(run, rule_set, provider, index, results[index],
                finish && repeated[index] == 0 ? finish : FileFinisher());
    done(index);
  });
}

// Step 7: the R and DESCRIPTION results in one list, sorted stably by path,
// and the totals.
// The number of distinct paths in `paths`: a path named twice is checked
// once.
std::size_t count_distinct(std::span<const Path> paths) {
  std::vector<const Path *> sorted;
  sorted.reserve(paths.size());
  for (const Path &path : paths) {
    sorted.push_back(&path);
  }
  std::ranges::sort(sorted, [](const Path *a, const Path *b) { return a->str() < b->str(); });
  const auto repeated = std::ranges::unique(
      sorted, [](const Path *a, const Path *b) { return a->str() == b->str(); });
  return sorted.size() - repeated.size();
}

// The results of both steps in the report's order, as `finish_report`
// sorts them: the position of each (R results first, then DESCRIPTION
// results), the result at each position, and the R results' indices in
// that order. None when two results have one path: their findings are
// ordered together once both are linted.
struct ReportOrder {
  std::vector<std::size_t> position;
  std::vector<FileLintResult *> at;
  std::vector<std::size_t> r_files;
};

std::optional<ReportOrder> report_order(std::vector<FileLintResult> &results,
                                        std::vector<FileLintResult> &description_results) {
  const std::size_t count = results.size() + description_results.size();
  const auto result_of = [&](std::size_t index) -> FileLintResult & {
    return index < results.size() ? results[index] : description_results[index - results.size()];
  };
  std::vector<std::size_t> sorted(count);
  for (std::size_t index = 0; index < count; ++index) {
    sorted[index] = index;
  }
  const auto by_path = [&](std::size_t a, std::size_t b) {
    return result_of(a).path < result_of(b).path;
  };
  if (!std::ranges::is_sorted(sorted, by_path)) {
    std::ranges::stable_sort(sorted, by_path);
  }
  ReportOrder order;
  order.position.resize(count);
  order.at.reserve(count);
  order.r_files.reserve(results.size());
  for (std::size_t at = 0; at < count; ++at) {
    if (at > 0 && result_of(sorted[at]).path == result_of(sorted[at - 1]).path) {
      return std::nullopt;
    }
    order.position[sorted[at]] = at;
    order.at.push_back(&result_of(sorted[at]));
    if (sorted[at] < results.size()) {
      order.r_files.push_back(sorted[at]);
    }
  }
  return order;
}

void finish_report(Run &run, std::vector<FileLintResult> results,
                   std::vector<FileLintResult> description_results) {
  results.insert(results.end(), std::make_move_iterator(description_results.begin()),
                 std::make_move_iterator(description_results.end()));
  // Discovery mostly lists the files in path order already; the stable
  // sort, which takes a buffer of half the results, runs only when not.
  const auto by_path = [](const FileLintResult &a, const FileLintResult &b) {
    return a.path < b.path;
  };
  if (!std::ranges::is_sorted(results, by_path)) {
    std::ranges::stable_sort(results, by_path);
  }
  for (const FileLintResult &result : results) {
    if (result.status == linter::LintStatus::Findings) {
      run.report.findings += result.count;
    }
  }
  run.report.results = std::move(results);
}

} // namespace

std::expected<LintReport, LintError>
lint_paths(std::span<const Path> paths, const config::LintConfig &lint,
           const file_discovery::DiscoverySettings &settings,
           std::shared_ptr<const rindex::InstalledIndex> installed, const FileFinisher &finish,
           RunMemory memory, const ResultWriter &write) {
  if (paths.empty()) {
    return std::unexpected(LintError{LintError::NoInputPaths{}});
  }
  auto rule_set = linter::check::rule_set_for(lint);
  if (!rule_set) {
    return std::unexpected(std::move(rule_set.error()));
  }
  return lint_paths(paths, **rule_set, settings, std::move(installed), {}, finish, memory, write);
}

std::expected<LintReport, LintError>
lint_paths(std::span<const Path> paths, const linter::RuleSet &rule_set,
           const file_discovery::DiscoverySettings &settings,
           std::shared_ptr<const rindex::InstalledIndex> installed, const LintTexts &texts,
           const FileFinisher &finish, RunMemory memory, const ResultWriter &write) {
  if (paths.empty()) {
    return std::unexpected(LintError{LintError::NoInputPaths{}});
  }
  // Duplicate inputs (`lint . R/a.R`) are linted once: discovery lists a
  // file reached through two inputs under the spelling met first.
  auto discovered = file_discovery::discover_files(paths, settings, true);
  if (!discovered) {
    return std::unexpected(linter::check::lint_error_from_discovery(discovered.error()));
  }
  auto owned = std::make_unique<Run>();
  Run &run = *owned;
  run.report.warnings = std::move(discovered->warnings);
  run.report.leftover_warning = std::move(discovered->leftover_warning);
  if (discovered->r_files.empty() && discovered->description_files.empty()) {
    if (settings.force_exclude) {
      return std::move(run.report);
    }
    return std::unexpected(LintError{LintError::NoLintableFiles{}});
  }

  if (!installed) {
    installed = std::make_shared<const rindex::InstalledIndex>();
  }
  // The export lists of the packages every file sees are loaded on the
  // pool while the files are read, not by the first file that asks while
  // the others wait for it.
  batch::BackgroundWork index_loads([&installed] { prefetch_default_exports(*installed); });
  // The package directories are read while the R files are.
  run.ahead.files = discovered->r_files;
  batch::BackgroundWork package_reads([&run] { read_ahead_quietly(run.ahead); });
  read_discovered_files(run, *discovered, texts);
  package_reads.wait();
  load_package_siblings(run);
  run.db.set_library_data(installed);
  set_workspace(run, false);
  prefetch_queries(run);
  compute_project_queries(run);

  // The rules ask the loaded index which attached package provides a name,
  // as the fix passes of `--fix` do: a fix that is Safe only for base R's
  // `any` is not offered where an attached package masks `any`.
  const rindex::InstalledPackageProvider provider(installed, nullptr);
  // Counted before the linted paths move to their results.
  run.report.files_checked = count_distinct(run.linted) + run.descriptions.size();
  std::vector<FileLintResult> results = r_file_results(run);
  std::vector<FileLintResult> description_results(run.descriptions.size());
  for (std::size_t index = 0; index < description_results.size(); ++index) {
    description_results[index].path = run.descriptions[index].path;
  }
  // With a writer, each result goes to it as soon as every result before
  // it in the report is linted, while the rest are.
  std::optional<ReportOrder> order;
  std::optional<batch::InOrder> in_order;
  if (write) {
    order = report_order(results, description_results);
  }
  if (order) {
    in_order.emplace(order->at.size(), [&](std::size_t at) { write(*order->at[at]); });
  }
  const auto done_at = [&](std::size_t offset) -> ResultDone {
    if (!in_order) {
      return [](std::size_t) {};
    }
    return [&, offset](std::size_t index) { in_order->done(order->position[offset + index]); };
  };
  lint_descriptions(run, rule_set, finish, description_results, done_at(results.size()));
  lint_r_files(run, rule_set, provider, finish, results, done_at(0),
               order ? std::span<const std::size_t>(order->r_files)
                     : std::span<const std::size_t>());
  if (in_order) {
    in_order->finish();
    run.report.written_in_order = true;
  }
  finish_report(run, std::move(results), std::move(description_results));
  LintReport report = std::move(run.report);
  // The report holds its own copies of the findings and texts. The run is
  // kept to the end of the process, or freed on the pool, whose workers
  // have the stacks the analyses had.
  std::shared_ptr<Run> done = std::move(owned);
  if (memory == RunMemory::KeptUntilExit) {
    batch::keep_until_exit(std::move(done));
    return report;
  }
  try {
    report.release = std::make_unique<batch::BackgroundWork>(
        [done = std::move(done)]() mutable { done.reset(); });
  } catch (const std::bad_alloc &) {
    done.reset();
  }
  return report;
}

} // namespace orvex::ide
