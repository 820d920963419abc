#include "src/commands/format_command.hpp"

#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "orvex-base/batch.hpp"
#include "orvex-base/error.hpp"
#include "orvex-base/file_io.hpp"
#include "orvex-base/shared_text.hpp"
#include "orvex-base/terminal_text.hpp"
#include "orvex-base/text_position.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/commands/command_inputs.hpp"
#include "src/commands/format_report.hpp"
#include "src/commands/messages.hpp"
#include "src/commands/rewrite.hpp"
#include "src/config/cache_root.hpp"
#include "src/config/config_error.hpp"
#include "src/config/resolution.hpp"
#include "src/file_discovery/discovery.hpp"
#include "src/file_discovery/package_roots.hpp"
#include "src/formatter/check/cache.hpp"
#include "src/formatter/check/check.hpp"
#include "src/formatter/check/report.hpp"

namespace orvex::commands {

using namespace orvex::cli;

namespace {

using formatter::FormatOptions;
namespace format_check = formatter::check;

// What every mode works from, once the preparation has succeeded.
struct PreparedFormat {
  Path working_directory;
  config::ResolvedConfig resolved;
  FormatOptions options;
  file_discovery::DiscoverySettings settings;
};

// One message line for standard error: paths and texts from the input are
// in it, so its control characters are escaped (a line feed inside it too:
// one message is one line).
// Checks each width where it came from: a width given on the command line
// is reported without the configuration file's path, one from the file with
// it. The line width is checked first.
config::ConfigResult<void> check_widths(const config::FormatConfig &format, const FormatArgs &args,
                                        const std::optional<Path> &config_path) {
  config::FormatConfig probe;
  probe.line_width = args.line_width.value_or(format.line_width);
  if (auto checked =
          config::check_format_widths(probe, args.line_width ? std::nullopt : config_path);
      !checked) {
    return checked;
  }
  probe = config::FormatConfig{};
  probe.indent_width = args.indent_width.value_or(format.indent_width);
  return config::check_format_widths(probe, args.indent_width ? std::nullopt : config_path);
}

// The preparation steps; a failure is printed and gives none.
std::optional<PreparedFormat> prepare(const FormatArgs &args, CommandContext &context) {
  std::optional<WorkingConfig> working = resolve_working_config(context);
  if (!working) {
    return std::nullopt;
  }
  const config::FormatConfig &format = working->resolved.config.format;
  if (auto widths = check_widths(format, args, working->resolved.source.path()); !widths) {
    print_error(context.console, config::display_config_error(widths.error()));
    return std::nullopt;
  }
  FormatOptions options;
  options.line_width = args.line_width.value_or(format.line_width);
  options.indent_width = args.indent_width.value_or(format.indent_width);
  options.line_ending = format.line_ending;
  options.roxygen = format.roxygen;

  std::optional<file_discovery::DiscoverySettings> settings =
      discovery_settings(*working, args.exclude, args.force_exclude, context.console);
  if (!settings) {
    return std::nullopt;
  }
  // A rewrite must not reach the files an unreadable ignore file excludes;
  // `--check` only reads them, and warns.
  settings->refuse_unreadable_ignore_files = !args.check;
  return PreparedFormat{std::move(working->working_directory), std::move(working->resolved),
                        options, std::move(*settings)};
}

// Standard input as UTF-8 text.
int format_standard_input(const FormatArgs &args, const PreparedFormat &prepared,
                          CommandContext &context) {
  Console &console = context.console;
  Result<std::string> text = read_utf8_standard_input();
  if (!text) {
    return print_error(console, text.error().to_string());
  }
  const bool is_description =
      args.stdin_filename && format_check::is_description_path(*args.stdin_filename);
  if (is_description && !prepared.resolved.config.format.description) {
    console.out(*text);
    return 0;
  }
  // The text stands for a file in the working directory: "_stdin_.R", or
  // "DESCRIPTION", which is all that the name decides.
  const Path stand_in =
      prepared.working_directory.join(Path(is_description ? "DESCRIPTION" : "_stdin_.R"));
  const bool markdown =
      !is_description && file_discovery::roxygen_markdown_for_stdin(prepared.working_directory);
  std::optional<format_check::FileFormatResult> formatted;
  try {
    formatted.emplace(
        args.verify
            ? format_check::verify_file_text(stand_in, *text, prepared.options, markdown)
            // What goes to standard output replaces the caller's text (an
            // editor's buffer, a pipe into a file), so it gets the same
            // check as a file about to be rewritten.
            : format_check::format_file_for_rewrite(stand_in, *text, prepared.options, markdown));
  } catch (const std::bad_alloc &) {
    console.err("error: stdin: out of memory\n");
    return 1;
  }
  format_check::FileFormatResult &result = *formatted;
  if (!result) {
    const format_check::FileFormatError &error = result.error();
    console.err(message_line("error: " +
                             (error.line > 0
                                  ? format_check::display_located_file_format_error("stdin", error)
                                  : format_check::display_file_format_error(error))));
    return 1;
  }
  if (const auto *skipped = std::get_if<format_check::FileFormatOutcome::Skipped>(&result->value)) {
    console.err(message_line(fmt::format("warning: left unformatted: {}", skipped->reason)));
    console.out(*text);
    return 0;
  }
  console.out(std::get<format_check::FileFormatOutcome::Formatted>(result->value).text);
  return 0;
}

// What the parallel phase did with one file; the message is printed to
// standard error afterwards, in file order.
struct FileRun {
  enum class Outcome : std::uint8_t { Unchanged, Rewritten, Skipped, Failed };
  Outcome outcome = Outcome::Unchanged;
  std::string message;
};

FileRun format_one_file(const Path &path, bool markdown, const FormatOptions &options, bool verify,
                        const GlobalFlags &flags) {
  using Outcome = FileRun::Outcome;
  // At most what a tree can hold is read. Discovery refuses FIFOs and
  // devices, but the name may have been replaced by one since.
  Result<FileContents> contents = read_file_with_identity(path, parser::core::kMaxTextBytes);
  if (!contents) {
    return {Outcome::Failed,
            message_line(fmt::format("error: failed to read {}: {}", path.str(),
                                     format_check::read_failure_reason(contents.error(), path)))};
  }
  // The text read becomes the one the trees hold: no second copy.
  const SharedText source = SharedText::adopt(std::move(contents->bytes));
  const std::string_view text = source.view();
  if (std::optional<std::string> invalid = invalid_utf8_message(text)) {
    return {Outcome::Skipped, flags.quiet ? std::string()
                                          : message_line(fmt::format("warning: skipped {}: {}",
                                                                     path.str(), *invalid))};
  }
  format_check::FileFormatResult result =
      verify ? format_check::verify_file_text(path, text, options, markdown)
             : format_check::format_file_for_rewrite(path, source, options, markdown);
  if (!result) {
    return {Outcome::Failed, message_line("error: failed to format " +
                                          format_check::display_located_file_format_error(
                                              path.str(), result.error()))};
  }
  if (const auto *skipped = std::get_if<format_check::FileFormatOutcome::Skipped>(&result->value)) {
    return {Outcome::Unchanged,
            flags.verbose ? message_line(fmt::format("Skipped {}: {}", path.str(), skipped->reason))
                          : std::string()};
  }
  const std::string &formatted =
      std::get<format_check::FileFormatOutcome::Formatted>(result->value).text;
  if (verify || formatted == text) {
    return {Outcome::Unchanged, {}};
  }
  // Atomic replacement: a failed or interrupted write leaves the original
  // file whole, and a file changed since the read is left as it is now.
  RewriteResult rewrite =
      rewrite_read_file(path, formatted, contents->identity, "formatting", flags.quiet);
  std::string message = std::move(rewrite.messages);
  if (!rewrite.written) {
    return {Outcome::Failed, std::move(message)};
  }
  if (flags.verbose) {
    message += message_line(fmt::format("Formatted {}", path.str()));
  }
  return {Outcome::Rewritten, std::move(message)};
}

int format_files(const FormatArgs &args, const PreparedFormat &prepared, CommandContext &context) {
  Console &console = context.console;
  const GlobalFlags &flags = context.flags;
  const bool include_description = prepared.resolved.config.format.description;
  auto discovered =
      file_discovery::discover_files(args.paths, prepared.settings, include_description);
  if (!discovered) {
    using file_discovery::DiscoveryError;
    if (const auto *unsupported =
            std::get_if<DiscoveryError::UnsupportedFile>(&discovered.error().detail)) {
      std::string message =
          fmt::format("input file {} is not formattable; format supports .R files and DESCRIPTION",
                      unsupported->path.str());
      if (!include_description && file_discovery::is_description_file(unsupported->path)) {
        message += " (DESCRIPTION formatting is off: `[format] description = false`)";
      }
      return print_error(console, message);
    }
    if (const auto *refused =
            std::get_if<DiscoveryError::NotFileOrDirectory>(&discovered.error().detail)) {
      return print_error(console, file_discovery::display_not_file_or_directory(*refused));
    }
    const auto &failed = std::get<DiscoveryError::PathFailed>(discovered.error().detail);
    return print_error(
        console, fmt::format("failed while scanning {}: {}", failed.path.str(), failed.message));
  }
  if (!flags.quiet) {
    for (const std::string &warning : discovered->warnings) {
      console.err(message_line("warning: " + warning));
    }
  }
  // Leftover temporary files are named under --quiet too: the hooks that
  // run quietly would otherwise never show them.
  if (discovered->leftover_warning) {
    console.err(message_line("warning: " + *discovered->leftover_warning));
  }
  if (!flags.quiet) {
    for (const std::string &unreadable : discovered->unreadable_directories) {
      console.err(message_line("warning: " + unreadable));
    }
  }
  const bool missed_directories = !discovered->unreadable_directories.empty();
  if (!include_description) {
    discovered->description_files.clear();
  }
  std::vector<Path> files = format_check::combine_input_files(
      std::move(discovered->r_files), std::move(discovered->description_files));
  // A file named twice (hard links, or two ways to one file) is formatted
  // and rewritten once, under its first name.
  if (!args.verify) {
    const std::vector<bool> repeated = repeated_files(files);
    std::size_t index = 0;
    std::erase_if(files, [&](const Path &) { return repeated[index++]; });
  }
  if (files.empty()) {
    if (args.force_exclude) {
      return missed_directories ? 1 : 0;
    }
    return print_error(console,
                       "no .R files or DESCRIPTION files found under the provided input paths");
  }

  const std::vector<bool> markdown = format_check::markdown_flags(files);
  const std::vector<FileRun> runs = batch::run_batch(
      files.size(),
      [&](std::size_t i) {
        return format_one_file(files[i], markdown[i], prepared.options, args.verify, flags);
      },
      // A broken invariant in the formatter, or memory that runs out, fails
      // this file only (its temporary file is removed as the work unwinds).
      [&](std::size_t i, const batch::ItemFailure &failure) {
        if (failure.out_of_memory) {
          return FileRun{FileRun::Outcome::Failed,
                         message_line(fmt::format("error: {}: out of memory", files[i].str()))};
        }
        return FileRun{FileRun::Outcome::Failed,
                       message_line(fmt::format("error: failed to format {}: {}", files[i].str(),
                                                failure.message))};
      });

  std::size_t rewritten = 0;
  std::size_t failed = 0;
  for (const FileRun &run : runs) {
    console.err(run.message);
    rewritten += run.outcome == FileRun::Outcome::Rewritten ? 1 : 0;
    failed += run.outcome == FileRun::Outcome::Failed ? 1 : 0;
  }
  if (flags.verbose && !args.verify) {
    console.err(fmt::format("{} of {} file(s) reformatted\n", rewritten, files.size()));
  }
  if (failed > 0) {
    console.err(
        fmt::format("error: {} of {} file(s) could not be formatted\n", failed, files.size()));
    return 1;
  }
  // Files under an unreadable directory were not formatted.
  return missed_directories ? 1 : 0;
}

int check_formatting(const FormatArgs &args, const PreparedFormat &prepared,
                     CommandContext &context) {
  for (const Path &path : args.paths) {
    if (path.str() == "-") {
      return report_usage_error(context, "format", ArgErrorKind::ArgumentConflict,
                                "`--check` reports on files and cannot read from stdin");
    }
  }
  const config::Config &config = prepared.resolved.config;
  std::optional<Path> configured_cache;
  if (config.cache && !args.no_cache) {
    Result<std::optional<Path>> allowed =
        config::configured_cache_dir(prepared.resolved, prepared.working_directory);
    if (!allowed) {
      return print_error(context.console, allowed.error().to_string());
    }
    configured_cache = std::move(*allowed);
  }
  std::optional<format_check::FormatCache> cache = format_check::open_format_cache(
      config.cache, args.no_cache, configured_cache, prepared.options);
  auto report = format_check::check_files(args.paths, prepared.options, prepared.settings,
                                          config.format.description, cache ? &*cache : nullptr);
  if (!report) {
    return print_error(context.console, format_check::display_check_error(report.error()));
  }
  return print_check_report(*report, context.flags, context.console);
}

} // namespace

int run_format(const FormatArgs &args, CommandContext &context) {
  std::optional<PreparedFormat> prepared = prepare(args, context);
  if (!prepared) {
    return 2;
  }
  if (args.check) {
    if (args.verify) {
      return print_error(context.console, "--verify cannot be combined with --check");
    }
    return check_formatting(args, *prepared, context);
  }
  const std::expected<bool, int> from_stdin = reads_standard_input(args.paths, "format", context);
  if (!from_stdin) {
    return from_stdin.error();
  }
  return *from_stdin ? format_standard_input(args, *prepared, context)
                     : format_files(args, *prepared, context);
}

} // namespace orvex::commands
