/*
 * Turns a finished check report into console output and an exit code. Failures are printed first,
 * then the quiet list or the warnings and diffs, then the outdated directives, and last the
 * failure total, which decides the exit code before any change does. Findings go to standard
 * output and messages about the run to standard error, so a redirected diff holds no warnings.
 */
#include "src/commands/format_report.hpp"

#include <fmt/format.h>

#include "orvex-base/terminal_text.hpp"
#include "src/commands/messages.hpp"

namespace orvex::commands {

using formatter::check::ChangedFile;
using formatter::check::CheckFailure;
using formatter::check::CheckReport;
using formatter::check::OutdatedDirective;
using formatter::check::render_file_diff;
using formatter::check::SkippedFile;

namespace {

// One message line: the paths and texts from the input in it have their
// control characters escaped.
// "PATH" or, for a failure to parse the file, "PATH:LINE:COLUMN".
std::string failure_place(const CheckFailure &failure) {
  if (failure.line == 0) {
    return failure.path.str();
  }
  return fmt::format("{}:{}:{}", failure.path.str(), failure.line, failure.column);
}

} // namespace

int print_check_report(const CheckReport &report, const cli::GlobalFlags &flags,
                       cli::Console &console) {
  for (const CheckFailure &failure : report.failures) {
    console.err(
        message_line(fmt::format("error: {}: {}", failure_place(failure), failure.message)));
  }
  // Failures, skipped files and unreadable directories do not count here, so "already formatted"
  // can be printed in a run that still returns 2 or 1.
  const bool nothing_to_report = report.changed.empty() && report.outdated_directives.empty();
  const std::string already_formatted =
      fmt::format("{} file(s) already formatted\n", report.examined);
  if (flags.quiet) {
    // Leftover temporary files are named under --quiet too: the hooks that
    // run quietly would otherwise never show them.
    if (report.leftover_warning) {
      console.err(message_line("warning: " + *report.leftover_warning));
    }
    if (!report.changed.empty()) {
      std::string list;
      for (const ChangedFile &file : report.changed) {
        list += message_line(fmt::format("would reformat {}", file.path.str()));
      }
      list += fmt::format("{} of {} file(s) would be reformatted\n", report.changed.size(),
                          report.examined);
      // When only directives are outdated, neither branch prints anything; the directive loop
      // further down reports them.
      console.out(list);
    } else if (nothing_to_report && flags.verbose) {
      console.err(already_formatted);
    }
  } else {
    for (const std::string &warning : report.discovery_warnings) {
      console.err(message_line("warning: " + warning));
    }
    if (report.leftover_warning) {
      console.err(message_line("warning: " + *report.leftover_warning));
    }
    for (const SkippedFile &skipped : report.skipped) {
      console.err(
          message_line(fmt::format("warning: skipped {}: {}", skipped.path.str(), skipped.reason)));
    }
    for (const std::string &unreadable : report.unreadable_directories) {
      console.err(message_line("warning: " + unreadable));
    }
    if (nothing_to_report) {
      if (flags.verbose) {
        console.err(already_formatted);
      }
    } else {
      // Decided for standard output, where the diffs go, whatever standard error is connected to.
      const bool colour = console.use_colour(flags.color, cli::StreamKind::Stdout);
      for (std::size_t i = 0; i < report.changed.size(); ++i) {
        const ChangedFile &file = report.changed[i];
        std::string diff = i > 0 ? "\n" : "";
        diff += render_file_diff(file.path, file.input_text, file.formatted_text, colour);
        console.out(diff);
        // Tested after each diff, so that a closed pipe ends the run at once instead of rendering
        // the remaining diffs for nobody. The directives and the failure total are then not
        // printed.
        if (console.is_broken(cli::StreamKind::Stdout)) {
          console.err("error: failed to write formatting diff\n");
          return 2;
        }
      }
    }
  }
  for (const OutdatedDirective &directive : report.outdated_directives) {
    console.out(message_line(fmt::format("{}:{}:{}: outdated format directive",
                                         directive.path.str(), directive.line, directive.column)) +
                "  = help: the formatter produces the same output without this directive\n");
    if (console.is_broken(cli::StreamKind::Stdout)) {
      console.err("error: failed to write format directive diagnostic\n");
      return 2;
    }
  }
  if (!report.failures.empty()) {
    // The examined count leaves out failed and skipped files, so both are added: 7 examined, 2
    // failed and 1 skipped give "2 of 10".
    const std::uint64_t total = report.examined + report.failures.size() + report.skipped.size();
    console.err(fmt::format("error: {} of {} file(s) could not be formatted\n",
                            report.failures.size(), total));
    // Returned ahead of the test for changes, so a run with both a failure and a file to reformat
    // gives 2, not 1.
    return 2;
  }
  // Files under an unreadable directory were not checked: not a success.
  return nothing_to_report && report.unreadable_directories.empty() ? 0 : 1;
}

} // namespace orvex::commands
