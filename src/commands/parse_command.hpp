// The `parse` subcommand: parses one R text, prints its tree dump and its
// diagnostics, and optionally checks that the tree gives back the input.
#pragma once

#include "src/cli/command_record.hpp"
#include "src/cli/run.hpp"

namespace orvex::commands {

/// Runs `orvex parse` and returns the exit code: 0 without parse errors,
/// 1 with parse errors or a failed losslessness check, 2 when the input
/// cannot be read (a missing file, text that is not UTF-8, a text too large
/// to parse) or is not given at a terminal (a usage error). The file "-",
/// and no file while standard input is not a terminal, read standard input.
int run_parse(const cli::ParseArgs &args, cli::CommandContext &context);

} // namespace orvex::commands
