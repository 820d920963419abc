#include "src/commands/lsp_command.hpp"

#include <cstdio>
#include <cstdlib>

#include "src/lsp/server.hpp"

namespace orvex::commands {

int run_lsp(const cli::CliCommand::Lsp & /*options*/, cli::CommandContext &context) {
  const auto outcome = lsp::server::run();
  int code = 0;
  if (!outcome) {
    context.console.err("error: language server exited: " + outcome.error().to_string() + "\n");
    code = 2;
  } else if (*outcome == lsp::server::Stop::ExitWithoutShutdown) {
    code = 1;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

} // namespace orvex::commands
