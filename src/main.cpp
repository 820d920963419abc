// The `orvex` executable: the command tree parses the command line and the
// drivers plugged in here run the subcommands.
#include "src/cli/console.hpp"
#include "src/cli/format_command.hpp"
#include "src/cli/parse_command.hpp"
#include "src/cli/run.hpp"

int main(int argc, char **argv) {
  orvex::cli::Console console = orvex::cli::Console::standard();
  orvex::cli::CommandHandlers handlers;
  handlers.parse = orvex::cli::run_parse;
  handlers.format = orvex::cli::run_format;
  return orvex::cli::run(argc, argv, console, handlers);
}
