/*
 * Builds the table that pairs subcommands with the functions that run them. Building it only
 * stores those functions: no command runs until the caller invokes an entry with its arguments and
 * context.
 */
#include "src/commands/handlers.hpp"

#include "src/commands/completions_command.hpp"
#include "src/commands/format_command.hpp"
#include "src/commands/index_command.hpp"
#include "src/commands/init_command.hpp"
#include "src/commands/lint_command.hpp"
#include "src/commands/lsp_command.hpp"
#include "src/commands/parse_command.hpp"

namespace orvex::commands {

cli::CommandHandlers all_handlers() {
  cli::CommandHandlers handlers;
  handlers.parse = run_parse;
  handlers.format = run_format;
  handlers.lint = run_lint;
  handlers.index = run_index;
  handlers.lsp = run_lsp;
  handlers.completions = run_completions;
  handlers.init = run_init_command;
  return handlers;
}

} // namespace orvex::commands
