#include "src/commands/lsp_command.hpp"

#include <cstdio>
#include <cstdlib>

#include "orvex-base/file_system.hpp"
#include "src/commands/messages.hpp"
#include "src/config/resolution.hpp"
#include "src/lsp/server.hpp"

namespace orvex::commands {

namespace {

[[noreturn]] void end_process(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

} // namespace

int run_lsp(const cli::CliCommand::Lsp & /*options*/, cli::CommandContext &context) {
  lsp::server::Options server_options;
  const cli::ConfigSelection &selection = context.config_selection;
  server_options.config.none = selection.no_config;
  if (!selection.no_config && selection.config) {
    // A named file that does not load stops the server before it starts,
    // as it stops every other command; a relative name is taken from the
    // directory the server starts in.
    Result<Path> working_directory = cli::current_working_directory();
    if (!working_directory) {
      end_process(print_error(context.console, "failed to determine current directory: " +
                                                   working_directory.error().to_string()));
    }
    const Path file = selection.config->is_absolute() ? *selection.config
                                                      : working_directory->join(*selection.config);
    auto resolved = config::resolve_config(false, file, *working_directory);
    if (!resolved) {
      end_process(print_error(context.console, config::display_config_error(resolved.error())));
    }
    server_options.config.file = file;
  }
  const auto outcome = lsp::server::run(server_options);
  int code = 0;
  if (!outcome) {
    context.console.err("error: language server exited: " + outcome.error().to_string() + "\n");
    code = 2;
  } else if (*outcome == lsp::server::Stop::ExitWithoutShutdown) {
    code = 1;
  }
  end_process(code);
}

} // namespace orvex::commands
