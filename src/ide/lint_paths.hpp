// The lint run of the command line: every R file and DESCRIPTION under the
// given paths, on all processors, one sorted result per file.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "orvex-base/batch.hpp"
#include "orvex-base/path.hpp"
#include "orvex-base/shared_text.hpp"
#include "src/config/lint_config.hpp"
#include "src/file_discovery/discovery.hpp"
#include "src/linter/check/lint_error.hpp"
#include "src/linter/rule_set.hpp"
#include "src/linter/run_rules.hpp"
#include "src/rindex/installed_index.hpp"

namespace orvex::ide {

using linter::Diagnostics;
using linter::LintStatus;
using linter::check::LintError;

struct FileLintResult {
  LintStatus status = LintStatus::Clean;
  /// A package DESCRIPTION rather than an R file.
  bool is_description = false;
  /// Findings: their number; Blocked: the number of parse errors; Clean: 0.
  std::uint64_t count = 0;
  /// As discovery returned it.
  Path path;
  Diagnostics diagnostics;
  /// The file's text, kept only when there are diagnostics to show.
  std::optional<SharedText> text;
  /// Why the file could not be linted ("out of memory"), empty when it was;
  /// the other files are linted as usual. A static text: setting it takes
  /// no memory where memory ran out.
  std::string_view failure;
  /// The findings as the report shows them, when a `FileFinisher` rendered
  /// them on the worker that linted the file.
  std::string rendered;
};

/// Called on the worker that linted a file, with its result, for a file
/// whose path no other result has: the report's text of its findings can
/// be rendered there, beside the other files' lint, and the findings freed.
using FileFinisher = std::function<void(FileLintResult &)>;

/// Called with each result in the report's order (the order of
/// `LintReport::results`), one at a time, once it and every result before
/// it are linted (and finished), while the other files are still being
/// linted: a report can be written as the run goes.
using ResultWriter = std::function<void(FileLintResult &)>;

struct LintReport {
  /// R and DESCRIPTION results, sorted by path (stable).
  std::vector<FileLintResult> results;
  /// Files that are not valid UTF-8, R files first, in the order met.
  std::vector<Path> skipped;
  /// Distinct R files read plus DESCRIPTION files read.
  std::uint64_t files_checked = 0;
  /// The findings of every Findings result (parse errors not included).
  std::uint64_t findings = 0;
  /// Warnings of discovery (unreadable ignore files and the like).
  std::vector<std::string> warnings;
  /// Discovery's warning of leftover temporary files, which `--quiet` keeps.
  std::optional<std::string> leftover_warning;
  /// Files found but not read (deleted meanwhile, unreadable): each is one
  /// error, and the other files are linted.
  std::vector<LintError> read_failures;
  /// Whether every result went to the `ResultWriter` during the run. It
  /// does not when two results have one path (their findings are ordered
  /// together, after the run) or when no writer was given.
  bool written_in_order = false;
  /// Frees what the run computed (its database: every file's tree, model
  /// and queries) on the pool while the report is shown; waited for when
  /// the report goes.
  std::unique_ptr<batch::BackgroundWork> release;
};

/// What becomes of what a run computed once its report is made.
enum class RunMemory : std::uint8_t {
  /// Freed on the pool while the report is shown (`LintReport::release`).
  Freed,
  /// Kept until the process ends (`batch::keep_until_exit`), for a command
  /// that shows one report and exits: the system reclaims it at once.
  KeptUntilExit,
};

/// Lints the files under `paths`: discovery with `settings`, every file
/// read into a fresh database with `installed` as its library index, the
/// package siblings of the linted files loaded as context (analysed, not
/// reported), the queries warmed in parallel, then every R file and every
/// DESCRIPTION linted in parallel. `finish` is called on each result on the
/// worker that linted it, then `write` in the report's order as the run
/// goes (`LintReport::written_in_order`).
std::expected<LintReport, LintError>
lint_paths(std::span<const Path> paths, const config::LintConfig &lint,
           const file_discovery::DiscoverySettings &settings,
           std::shared_ptr<const rindex::InstalledIndex> installed, const FileFinisher &finish = {},
           RunMemory memory = RunMemory::Freed, const ResultWriter &write = {});

/// Texts that stand for files, by path as discovery names them.
using LintTexts = std::unordered_map<Path, SharedText>;

/// `lint_paths` with a rule set the caller keeps (the fix passes lint the
/// tree again with the same one). A discovered R or DESCRIPTION file named
/// in `texts` is linted as that text, and not read: the fix passes lint the
/// text of the pass before, which is not on disk yet.
std::expected<LintReport, LintError>
lint_paths(std::span<const Path> paths, const linter::RuleSet &rule_set,
           const file_discovery::DiscoverySettings &settings,
           std::shared_ptr<const rindex::InstalledIndex> installed, const LintTexts &texts = {},
           const FileFinisher &finish = {}, RunMemory memory = RunMemory::Freed,
           const ResultWriter &write = {});

} // namespace orvex::ide
