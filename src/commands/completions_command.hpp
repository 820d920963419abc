// The `completions` subcommand: prints the completion script of one shell.
#pragma once

#include "src/cli/command_record.hpp"
#include "src/cli/run.hpp"

namespace orvex::commands {

/// Writes the script of the chosen shell to standard output; returns the
/// exit code 0.
int run_completions(const cli::CliCommand::Completions &options, cli::CommandContext &context);

} // namespace orvex::commands
