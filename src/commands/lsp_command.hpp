// The `lsp` subcommand: runs the language server on standard input and
// output.
#pragma once

#include "src/cli/command_record.hpp"
#include "src/cli/run.hpp"

namespace orvex::commands {

/// Runs the server and ends the process; never returns. Exit code 0 after
/// `shutdown` and `exit` or at the end of the input, 1 for `exit` without
/// `shutdown`, 2 with "error: language server exited: MESSAGE" when the
/// server failed. The process ends through `_Exit` once both standard
/// streams are flushed: pool workers may still be finishing jobs nobody
/// waits for.
[[noreturn]] int run_lsp(const cli::CliCommand::Lsp &options, cli::CommandContext &context);

} // namespace orvex::commands
