/*
 * Picks the input source from the path list, asking about the terminal only when that list is
 * empty; no input is read here.
 */
#include "src/commands/input_paths.hpp"

#include <fmt/format.h>

namespace orvex::commands {

std::expected<bool, int> reads_standard_input(std::span<const Path> paths,
                                              std::string_view subcommand,
                                              cli::CommandContext &context) {
  bool from_stdin = false;
  for (const Path &path : paths) {
    if (path.str() == "-") {
      // The size test also refuses a repeated `-`: `- -` has size 2, so the first one already
      // fails.
      if (paths.size() != 1) {
        return std::unexpected(
            cli::report_usage_error(context, subcommand, cli::ArgErrorKind::ArgumentConflict,
                                    "`-` reads from stdin and cannot be combined with other paths"));
      }
      from_stdin = true;
    }
  }
  if (paths.empty()) {
    // An explicit `-` never gets here, so it selects standard input even at a terminal.
    if (context.console.stdin_is_terminal()) {
      return std::unexpected(cli::report_usage_error(
          context, subcommand, cli::ArgErrorKind::MissingRequiredArgument,
          fmt::format("no input paths; pass files or directories to {}, or `-` to read from stdin",
                      subcommand)));
    }
    from_stdin = true;
  }
  return from_stdin;
}

} // namespace orvex::commands
