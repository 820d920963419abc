/*
 * Passes the chosen shell to completion_script and writes the returned text through the context's
 * console.
 */
#include "src/commands/completions_command.hpp"

#include "src/cli/completions.hpp"

namespace orvex::commands {

int run_completions(const cli::CliCommand::Completions &options, cli::CommandContext &context) {
  context.console.out(cli::completion_script(options.shell));
  return 0;
}

} // namespace orvex::commands
