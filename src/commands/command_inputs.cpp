/*
 * Prepares what a driver needs before it touches files. The working directory is found first,
 * because configuration is resolved against it, and discovery settings are then built from both.
 * Failures are reported here, so a caller that gets no value only has to stop.
 */
#include "src/commands/command_inputs.hpp"

#include <fmt/format.h>

#include "src/commands/messages.hpp"
#include "src/config/config_error.hpp"

namespace orvex::commands {

std::optional<WorkingConfig> resolve_working_config(cli::CommandContext &context) {
  Result<Path> working_directory = cli::current_working_directory();
  if (!working_directory) {
    print_error(context.console,
                "failed to determine current directory: " + working_directory.error().to_string());
    return std::nullopt;
  }
  // The directory is passed by reference here and moved into the result only at the end.
  config::ConfigResult<config::ResolvedConfig> resolved = config::resolve_config(
      context.config_selection.no_config, context.config_selection.config, *working_directory);
  if (!resolved) {
    print_error(context.console, config::display_config_error(resolved.error()));
    return std::nullopt;
  }
  return WorkingConfig{std::move(*working_directory), std::move(*resolved)};
}

std::optional<file_discovery::DiscoverySettings>
discovery_settings(const WorkingConfig &working, std::span<const std::string> exclude,
                   bool force_exclude, cli::Console &console) {
  auto settings = file_discovery::build_discovery_settings(
      working.resolved.config, working.resolved.source, working.working_directory, exclude);
  if (!settings) {
    print_error(console, settings.error().display());
    return std::nullopt;
  }
  // The builder is not given this flag, so it is set on the finished settings.
  settings->force_exclude = force_exclude;
  return std::move(*settings);
}

std::expected<bool, int> reads_standard_input(std::span<const Path> paths,
                                              std::string_view subcommand,
                                              cli::CommandContext &context) {
  bool from_stdin = false;
  for (const Path &path : paths) {
    if (path.str() == "-") {
      // The count is of all paths, so `-` given twice is rejected just like `-` beside a file.
      if (paths.size() != 1) {
        return std::unexpected(cli::report_usage_error(
            context, subcommand, cli::ArgErrorKind::ArgumentConflict,
            "`-` reads from stdin and cannot be combined with other paths"));
      }
      from_stdin = true;
    }
  }
  if (paths.empty()) {
    // At a terminal, an empty path list would leave the command waiting for typed input, so it is
    // refused; a pipe or redirected file is read instead.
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
