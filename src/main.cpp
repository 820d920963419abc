// The `orvex` executable: the command tree parses the command line and the
// subcommand drivers plugged in here run the subcommands.
#include "orvex-base/batch.hpp"
#include "src/cli/console.hpp"
#include "src/cli/run.hpp"
#include "src/commands/handlers.hpp"

int main(int argc, char **argv) {
  // The command runs on a thread whose stack size the program sets.
  return orvex::batch::run_with_sized_stacks([&] {
    orvex::cli::Console console = orvex::cli::Console::standard();
    return orvex::cli::run(argc, argv, console, orvex::commands::all_handlers());
  });
}
