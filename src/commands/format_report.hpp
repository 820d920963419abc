// How the `format` command prints a `format --check` report: line diffs of
// the files that would change (or, with `--quiet`, their list and a
// summary), the format directives that change nothing, the failures, and
// the exit code.
#pragma once

#include "src/cli/console.hpp"
#include "src/cli/run.hpp"
#include "src/formatter/check/report.hpp"

namespace orvex::commands {

/// Prints the report and returns the exit code: 2 when a file failed, else
/// 1 when a file would change, a directive is outdated or a directory could
/// not be read, else 0. Paths and texts from the input have their control
/// characters escaped.
/// - Each failure: "error: PATH: MESSAGE" (PATH:LINE:COLUMN for a file
///   that does not parse) on standard error, then "error: N of TOTAL
///   file(s) could not be formatted".
/// - With `quiet`: "would reformat PATH" for each changed file and
///   "N of TOTAL file(s) would be reformatted" on standard output; nothing
///   changed and no outdated directive: with `verbose`, "TOTAL file(s)
///   already formatted" on standard error.
/// - Without `quiet`: "warning: skipped PATH: REASON" for each skipped file
///   and "warning: could not read directory PATH: REASON" for each
///   unreadable directory on standard error; then the "already
///   formatted" line as above, or the diff of every changed file on
///   standard output (an empty line between files), coloured as `color`
///   says, else when standard output is a terminal and `NO_COLOR` is unset.
/// - Each outdated directive, quiet or not: "PATH:LINE:COLUMN: outdated
///   format directive" and "  = help: the formatter produces the same output
///   without this directive" on standard output.
/// When standard output fails, printing stops with "error: failed to write
/// formatting diff" (or "... format directive diagnostic") on standard error
/// and the code 2.
int print_check_report(const formatter::check::CheckReport &report, const cli::GlobalFlags &flags,
                       cli::Console &console);

} // namespace orvex::commands
