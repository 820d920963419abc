// The `format` subcommand: configuration and options, then one of four
// modes: rewrite the files in place (the default), verify them without
// writing (`--verify`), report what would change (`--check`), or format the
// text of standard input to standard output.
#pragma once

#include "src/cli/command_record.hpp"
#include "src/cli/run.hpp"

namespace orvex::commands {

/// Runs `orvex format` and returns the exit code:
/// - 2 before any file is read: no working directory, a configuration,
///   width or exclude-pattern error, `--verify` with `--check`, `-` beside
///   other paths or under `--check`, no paths at a terminal, a discovery
///   error, nothing found (unless `--force-exclude`, which makes that 0);
///   unreadable standard input;
/// - file mode: 1 when a file failed to read, format, verify or write, else
///   0 (files that are not UTF-8 are skipped with a warning);
/// - `--check`: 2 on a failure, 1 when a file would change or a format
///   directive is outdated, else 0;
/// - standard input: 1 on a formatting or verification error, else 0.
/// Files are rewritten only when their text changes, atomically (a
/// temporary file renamed over the original), and only after the output was
/// checked to parse and to keep the input's syntax and comments; a file that
/// fails that check is left untouched and counts as failed. Messages come
/// in the order of the sorted file list.
int run_format(const cli::FormatArgs &args, cli::CommandContext &context);

} // namespace orvex::commands
