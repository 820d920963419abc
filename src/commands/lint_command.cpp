#include "src/commands/lint_command.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "orvex-base/batch.hpp"
#include "orvex-base/error.hpp"
#include "orvex-base/file_io.hpp"
#include "orvex-base/shared_text.hpp"
#include "orvex-base/terminal_text.hpp"
#include "orvex-base/text_position.hpp"
#include "src/commands/command_inputs.hpp"
#include "src/commands/fix_files.hpp"
#include "src/commands/messages.hpp"
#include "src/config/cache_root.hpp"
#include "src/config/resolution.hpp"
#include "src/file_discovery/discovery.hpp"
#include "src/file_discovery/package_roots.hpp"
#include "src/ide/lint_paths.hpp"
#include "src/ide/single_file.hpp"
#include "src/incremental/database.hpp"
#include "src/linter/check/entries.hpp"
#include "src/linter/fix/fix_loop.hpp"
#include "src/linter/render/render.hpp"
#include "src/rindex/cache.hpp"
#include "src/rindex/installed_index.hpp"
#include "src/rindex/provider.hpp"

namespace orvex::commands {

using namespace orvex::cli;

namespace {

namespace lint_check = linter::check;

// How many runs of files' JSON findings may be rendered ahead of the
// writer, and the findings a run holds at least.
constexpr std::size_t kJsonRenderWindow = 64;
constexpr std::size_t kJsonFindingsPerRun = 256;

struct PreparedLint {
  Path working_directory;
  config::ResolvedConfig resolved;
  config::LintConfig lint;
  file_discovery::DiscoverySettings settings;
};

// The preparation steps; a failure is printed and gives none.
std::optional<PreparedLint> prepare(const LintArgs &args, CommandContext &context) {
  std::optional<WorkingConfig> working = resolve_working_config(context);
  if (!working) {
    return std::nullopt;
  }
  const config::Config &config = working->resolved.config;
  config::LintConfig lint = config.lint;
  lint.compat_r = config.compat.r;
  lint.compat_roxygen2 = config.compat.roxygen2;
  if (!args.select.empty()) {
    lint.select = args.select;
  }
  if (!args.ignore.empty()) {
    lint.ignore = args.ignore;
  }
  std::optional<file_discovery::DiscoverySettings> settings =
      discovery_settings(*working, args.exclude, args.force_exclude, context.console);
  if (!settings) {
    return std::nullopt;
  }
  // Files an unreadable ignore file may exclude are never rewritten.
  settings->refuse_unreadable_ignore_files = args.fix;
  return PreparedLint{std::move(working->working_directory), std::move(working->resolved),
                      std::move(lint), std::move(*settings)};
}

linter::render::OutputFormat output_format(OutputFormat format) {
  switch (format) {
  case OutputFormat::Pretty:
    return linter::render::OutputFormat::Pretty;
  case OutputFormat::Concise:
    return linter::render::OutputFormat::Concise;
  case OutputFormat::Json:
    return linter::render::OutputFormat::Json;
  }
  return linter::render::OutputFormat::Pretty;
}

// The installed package index of the cache root, or an empty one when no
// cache root can be determined. A cache directory that the project's
// configuration may not name is an error.
Result<std::shared_ptr<const rindex::InstalledIndex>> load_index(const PreparedLint &prepared) {
  Result<std::optional<Path>> configured =
      config::configured_cache_dir(prepared.resolved, prepared.working_directory);
  if (!configured) {
    return std::unexpected(std::move(configured.error()));
  }
  auto root = rindex::cache_root(std::nullopt, *configured);
  if (!root) {
    return std::make_shared<const rindex::InstalledIndex>();
  }
  return std::make_shared<const rindex::InstalledIndex>(rindex::load_installed_index(*root));
}

// Names the indexed packages the run found upgraded or downgraded since
// their harvest: their exports were not used, so the findings that need
// them stayed silent, and the user learns how to get them back.
void warn_outdated_index(const rindex::InstalledIndex *index, CommandContext &context) {
  if (index == nullptr || context.flags.quiet) {
    return;
  }
  for (const std::string &outdated : rindex::outdated_packages(*index)) {
    context.console.err(message_line(
        fmt::format("warning: the package index is out of date: {}; its exports are not used until "
                    "`orvex index` runs again",
                    outdated)));
  }
}

// A writer of the JSON report to standard output, piece by piece; it stops
// rendering once a write fails (a closed pipe), which the run then reports.
linter::render::JsonReportWriter json_writer(CommandContext &context) {
  Console &console = context.console;
  return linter::render::JsonReportWriter([&console](std::string_view piece) {
    console.out(piece);
    return !console.is_broken(StreamKind::Stdout);
  });
}

void print_report(std::span<const linter::LintDiagnostic> findings, const LintArgs &args,
                  CommandContext &context, const linter::render::SourceLookup &lookup) {
  if (args.output == OutputFormat::Json) {
    std::vector<const linter::LintDiagnostic *> all;
    all.reserve(findings.size());
    for (const linter::LintDiagnostic &finding : findings) {
      all.push_back(&finding);
    }
    linter::render::JsonReportWriter writer = json_writer(context);
    writer.add(std::move(all));
    writer.finish();
    context.console.out("\n");
    return;
  }
  const bool colour = context.console.use_colour(context.flags.color, StreamKind::Stderr);
  context.console.err(
      linter::render::render_diagnostics(findings, output_format(args.output), colour, lookup));
}

// Whether the findings of `result` are in the report.
bool reported(const ide::FileLintResult &result) {
  return result.failure.empty() && result.status != linter::LintStatus::Clean;
}

std::vector<const linter::LintDiagnostic *> pointers_to(const linter::Diagnostics &findings) {
  std::vector<const linter::LintDiagnostic *> pointers;
  pointers.reserve(findings.size());
  for (const linter::LintDiagnostic &finding : findings) {
    pointers.push_back(&finding);
  }
  return pointers;
}

// The JSON report of the results, which are sorted by path: runs of
// consecutive files are rendered on the pool, a bounded window of runs at a
// time, and written in path order as they are ready. A run holds whole
// files and at least `kJsonFindingsPerRun` findings (but the last), so
// that a package of many small files is not handed over file by file. The
// findings of results with one path are ordered together.
void print_json_results(std::span<const ide::FileLintResult> results, CommandContext &context) {
  // Files rendered as they were linted are only written, in their order.
  if (std::ranges::none_of(results, [](const ide::FileLintResult &result) {
        return reported(result) && !result.diagnostics.empty();
      })) {
    linter::render::JsonReportWriter writer = json_writer(context);
    for (const ide::FileLintResult &result : results) {
      if (reported(result)) {
        writer.add_rendered(result.rendered);
      }
      if (writer.lost()) {
        break;
      }
    }
    writer.finish();
    context.console.out("\n");
    return;
  }
  std::vector<std::span<const ide::FileLintResult>> runs;
  std::size_t start = 0;
  while (start < results.size()) {
    std::size_t end = start;
    std::size_t findings = 0;
    while (end < results.size() && findings < kJsonFindingsPerRun) {
      // A path's results stay in one run.
      const Path &path = results[end].path;
      for (; end < results.size() && results[end].path == path; ++end) {
        if (reported(results[end])) {
          findings += results[end].diagnostics.size();
        }
      }
    }
    runs.push_back(results.subspan(start, end - start));
    start = end;
  }
  // The texts written are handed back to be rendered into again: their
  // memory is reused while warm instead of being freed and mapped anew.
  std::mutex spare_mutex;
  std::vector<std::string> spare;
  const auto take_spare = [&] {
    const std::lock_guard lock(spare_mutex);
    if (spare.empty()) {
      return std::string();
    }
    std::string text = std::move(spare.back());
    spare.pop_back();
    text.clear();
    return text;
  };
  linter::render::JsonReportWriter writer = json_writer(context);
  batch::run_in_order(
      runs.size(), kJsonRenderWindow,
      [&](std::size_t index) {
        const std::span<const ide::FileLintResult> run = runs[index];
        std::string rendered = take_spare();
        std::size_t first = 0;
        while (first < run.size()) {
          std::vector<const linter::LintDiagnostic *> group;
          std::size_t end = first;
          for (; end < run.size() && run[end].path == run[first].path; ++end) {
            if (reported(run[end])) {
              for (const linter::LintDiagnostic &finding : run[end].diagnostics) {
                group.push_back(&finding);
              }
            }
          }
          // A file rendered when it was linted has only its text; its path
          // is its own, so its group is that one result.
          if (end == first + 1 && !run[first].rendered.empty()) {
            if (!rendered.empty()) {
              rendered += ",\n";
            }
            rendered += run[first].rendered;
          }
          linter::render::append_json_findings(rendered, std::move(group));
          first = end;
        }
        return rendered;
      },
      [&](std::string &&rendered) {
        writer.add_rendered(rendered);
        const std::lock_guard lock(spare_mutex);
        spare.push_back(std::move(rendered));
        return !writer.lost();
      });
  writer.finish();
  context.console.out("\n");
}

// A JSON reader always gets an array, even an empty one.
void print_empty_report(const LintArgs &args, CommandContext &context) {
  if (args.output == OutputFormat::Json) {
    context.console.out("[]\n");
  }
}

// The absolute path of `name` when it names a file inside a package: the
// text of standard input is then linted as that package member, its
// siblings, DESCRIPTION and NAMESPACE read from disk, as the same file named
// by path would be.
std::optional<Path> package_member_path(const Path &name, const PreparedLint &prepared) {
  const Path absolute = name.absolute_from(prepared.working_directory);
  if (!file_discovery::nearest_package_root(absolute)) {
    return std::nullopt;
  }
  return absolute;
}

// `implied`: standard input is read because no path was given. Empty, it
// is an error then: a hook or CI step that runs `orvex lint` with nothing
// piped in must not pass without checking anything.
int lint_standard_input(const LintArgs &args, const PreparedLint &prepared, CommandContext &context,
                        bool implied) {
  Console &console = context.console;
  Result<std::string> input = read_utf8_standard_input();
  if (!input) {
    return print_error(console, input.error().to_string());
  }
  if (implied && input->empty()) {
    return print_error(console,
                       "no path given and standard input is empty: name the files, or `.`");
  }
  const Path name = args.stdin_filename.value_or(Path("-"));
  const std::optional<Path> member =
      args.stdin_filename ? package_member_path(name, prepared) : std::nullopt;
  std::shared_ptr<const rindex::InstalledIndex> index;
  if (member) {
    auto loaded = load_index(prepared);
    if (!loaded) {
      return print_error(console, loaded.error().to_string());
    }
    index = std::move(*loaded);
  }
  // One rule set and one database for every text linted here (the fix
  // passes lint each pass's text).
  const auto rule_set = lint_check::rule_set_for(prepared.lint);
  std::optional<ide::SingleFileLint> linter;
  if (rule_set) {
    linter.emplace(*rule_set, index);
  }
  const auto lint_text = [&](const std::string &current) -> lint_check::LintResult {
    if (!rule_set) {
      return std::unexpected(rule_set.error());
    }
    return member ? linter->lint_member(name, *member, current) : linter->lint_alone(name, current);
  };
  std::string text = std::move(*input);
  if (args.fix) {
    linter::fix::FixLoopOutcome fixed = linter::fix::fix_until_stable(
        std::move(text), args.unsafe_fixes,
        [&](const std::string &current) -> std::optional<linter::Diagnostics> {
          auto findings = lint_text(current);
          if (!findings) {
            return std::nullopt;
          }
          return std::move(*findings);
        });
    if (fixed.withheld && !context.flags.quiet) {
      console.err(message_line(fmt::format(
          "warning: fixes for {} were not applied: the fixed text would not parse", name.str())));
    }
    text = std::move(fixed.text);
    console.out(text);
  }
  auto findings = lint_text(text);
  if (!findings) {
    return print_error(console, lint_check::display_lint_error(findings.error()));
  }
  warn_outdated_index(index.get(), context);
  if (findings->empty()) {
    print_empty_report(args, context);
    return 0;
  }
  const SharedText shared(text);
  print_report(*findings, args, context, [&](const Path &path) -> std::optional<SharedText> {
    if (path == name) {
      return shared;
    }
    return std::nullopt;
  });
  return 1;
}

// What a run holds for its report, freed on the pool once the report is
// written, whichever way the run returns.
struct ReleasedOnReturn {
  std::vector<ide::FileLintResult> &results;
  std::vector<linter::LintDiagnostic> &findings;
  ~ReleasedOnReturn() {
    batch::release_in_parallel(results);
    batch::release_in_parallel(findings);
  }
};

void warn_not_utf8(Console &console, const Path &path) {
  console.err(message_line(
      fmt::format("warning: skipped {}: stream did not contain valid UTF-8", path.str())));
}

int lint_files(const LintArgs &args, const PreparedLint &prepared, CommandContext &context) {
  Console &console = context.console;
  // Loaded once, so that the fix passes and the report see the same index.
  auto loaded = load_index(prepared);
  if (!loaded) {
    return print_error(console, loaded.error().to_string());
  }
  const std::shared_ptr<const rindex::InstalledIndex> index = std::move(*loaded);
  // The JSON report of a run without fixes is rendered file by file on the
  // workers as each file is linted, and its findings freed there.
  const bool json = args.output == OutputFormat::Json;
  const ide::FileFinisher render_json = [](ide::FileLintResult &result) {
    if (!reported(result) || result.diagnostics.empty()) {
      return;
    }
    result.rendered = linter::render::render_json_findings(pointers_to(result.diagnostics));
    result.diagnostics = {};
    result.text.reset();
  };
  // Without fixes the JSON report is written as the run goes, each file's
  // findings once every file before it is linted, and their text freed.
  linter::render::JsonReportWriter streamed = json_writer(context);
  bool streamed_any = false;
  const ide::ResultWriter write_json = [&](ide::FileLintResult &result) {
    if (!reported(result) || result.rendered.empty()) {
      return;
    }
    streamed_any = true;
    streamed.add_rendered(result.rendered);
    result.rendered = {};
  };
  // Without fixes the run makes this one report and the process ends: what
  // it computed is left for the exit to reclaim.
  const bool stream = json && !args.fix;
  auto report = ide::lint_paths(args.paths, prepared.lint, prepared.settings, index,
                                stream ? render_json : ide::FileFinisher(),
                                args.fix ? ide::RunMemory::Freed : ide::RunMemory::KeptUntilExit,
                                stream ? write_json : ide::ResultWriter());
  if (!report) {
    return print_error(console, lint_check::display_lint_error(report.error()));
  }
  FixFilesOutcome fixed;
  if (args.fix) {
    // The report's lint succeeded, so the configuration names known rules;
    // every pass lints with this one rule set.
    const auto rule_set = lint_check::rule_set_for(prepared.lint);
    if (!rule_set) {
      return print_error(console, lint_check::display_lint_error(rule_set.error()));
    }
    const bool quiet = context.flags.quiet;
    fixed = fix_files(
        *report, args.unsafe_fixes, quiet,
        [&](const ide::LintTexts &texts) {
          return ide::lint_paths(args.paths, **rule_set, prepared.settings, index, texts);
        },
        [&](const Path &path, std::string_view read, std::string_view text) {
          return write_fixed_file(path, read, text, console, quiet);
        },
        console);
    if (fixed.error) {
      return print_error(console, *fixed.error);
    }
  }
  if (!context.flags.quiet) {
    for (const std::string &warning : report->warnings) {
      console.err(message_line("warning: " + warning));
    }
  }
  warn_outdated_index(index.get(), context);
  // Leftover temporary files are named under --quiet too: the hooks that
  // run quietly would otherwise never show them.
  if (report->leftover_warning) {
    console.err(message_line("warning: " + *report->leftover_warning));
  }
  if (!context.flags.quiet) {
    for (const Path &path : report->skipped) {
      warn_not_utf8(console, path);
    }
  }
  // The JSON report is rendered from the results themselves; the text
  // formats take the findings of every file at once.
  std::vector<linter::LintDiagnostic> findings;
  const ReleasedOnReturn released{report->results, findings};
  std::unordered_map<Path, SharedText> texts;
  bool any_findings = report->written_in_order && streamed_any;
  std::size_t unlinted = report->read_failures.size();
  for (const lint_check::LintError &failure : report->read_failures) {
    console.err(message_line("error: " + lint_check::display_lint_error(failure)));
  }
  for (ide::FileLintResult &result : report->results) {
    if (!result.failure.empty()) {
      // Named here; the other files are still reported.
      console.err(message_line(fmt::format("error: {}: {}", result.path.str(), result.failure)));
      ++unlinted;
      continue;
    }
    if (result.status == linter::LintStatus::Clean) {
      continue;
    }
    any_findings = any_findings || !result.diagnostics.empty() || !result.rendered.empty();
    if (json) {
      continue;
    }
    if (result.text) {
      texts.emplace(result.path, *result.text);
    }
    for (linter::LintDiagnostic &finding : result.diagnostics) {
      findings.push_back(std::move(finding));
    }
  }
  // A file whose fixes could not be written fails the run, as a file that
  // could not be formatted fails `format`.
  if (fixed.failed > 0) {
    console.err(fmt::format("error: {} file(s) could not be fixed\n", fixed.failed));
  }
  if (!any_findings) {
    print_empty_report(args, context);
    if (context.flags.verbose) {
      console.err(fmt::format("{} file(s) checked, no findings\n", report->files_checked));
    }
    return unlinted > 0 ? 2 : fixed.failed > 0 ? 1 : 0;
  }
  if (json) {
    if (report->written_in_order) {
      streamed.finish();
      context.console.out("\n");
    } else {
      print_json_results(report->results, context);
    }
    return unlinted > 0 ? 2 : 1;
  }
  print_report(findings, args, context, [&](const Path &path) -> std::optional<SharedText> {
    if (auto found = texts.find(path); found != texts.end()) {
      return found->second;
    }
    return std::nullopt;
  });
  return unlinted > 0 ? 2 : 1;
}

} // namespace

int run_lint(const LintArgs &args, CommandContext &context) {
  if (args.unsafe_fixes && !args.fix) {
    return report_usage_error(context, "lint", ArgErrorKind::MissingRequiredArgument,
                              "`--unsafe-fixes` applies only together with `--fix`");
  }
  std::optional<PreparedLint> prepared = prepare(args, context);
  if (!prepared) {
    return 2;
  }
  const std::expected<bool, int> from_stdin = reads_standard_input(args.paths, "lint", context);
  if (!from_stdin) {
    return from_stdin.error();
  }
  try {
    return *from_stdin ? lint_standard_input(args, *prepared, context, args.paths.empty())
                       : lint_files(args, *prepared, context);
  } catch (const std::bad_alloc &) {
    return print_error(context.console, "out of memory");
  }
}

} // namespace orvex::commands
