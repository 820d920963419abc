// The `lint` subcommand: configuration and rule selection, standard input
// or the files under the paths, the optional fix passes, the report and the
// exit code (0 no findings, 1 findings, 2 error).
#pragma once

#include "src/cli/command_record.hpp"
#include "src/cli/run.hpp"

namespace orvex::commands {

int run_lint(const cli::LintArgs &args, cli::CommandContext &context);

} // namespace orvex::commands
