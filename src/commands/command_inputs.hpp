// What `format`, `lint` and `index` start from: the working directory, the
// configuration that holds there, the settings that find files under it,
// and whether the input is the paths given or standard input.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "orvex-base/path.hpp"
#include "src/cli/run.hpp"
#include "src/config/resolution.hpp"
#include "src/file_discovery/discovery.hpp"

namespace orvex::commands {

struct WorkingConfig {
  Path working_directory;
  config::ResolvedConfig resolved;
};

/// The working directory and the configuration that holds there: the one
/// the command line selects, else the one found from the directory. A
/// failure (no working directory, a configuration that does not read) is
/// printed and gives none.
std::optional<WorkingConfig> resolve_working_config(cli::CommandContext &context);

/// The settings that find files under `working`'s configuration, with the
/// command line's `exclude` patterns after the configured ones and its
/// `--force-exclude`; a pattern that does not compile is printed and gives
/// none.
std::optional<file_discovery::DiscoverySettings>
discovery_settings(const WorkingConfig &working, std::span<const std::string> exclude,
                   bool force_exclude, cli::Console &console);

/// Whether `subcommand` (its name, "format" or "lint") reads standard input
/// instead of files: yes when `paths` is `-` alone, or empty while standard
/// input is not a terminal; no for other paths. A `-` among other paths, or
/// no path at all at a terminal, is a usage error: it is reported and its
/// exit code is the error value.
std::expected<bool, int> reads_standard_input(std::span<const Path> paths,
                                              std::string_view subcommand,
                                              cli::CommandContext &context);

} // namespace orvex::commands
