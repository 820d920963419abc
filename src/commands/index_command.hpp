// The `index` subcommand: finds the packages the project refers to, adds
// the ones R attaches by default, and harvests each from the installed R
// libraries into the package index cache.
#pragma once

#include "src/cli/command_record.hpp"
#include "src/cli/run.hpp"

namespace orvex::commands {

/// Runs the `index` subcommand and returns its exit code: 2 when the run
/// cannot start (working directory, configuration, discovery, the scan,
/// the cache root, a `cache-dir` the project's configuration may not name)
/// or the cache cannot be written at all (also when it cannot be searched,
/// or no package file could be written); otherwise 0, also when packages
/// are missing or fail (those are warnings).
int run_index(const cli::CliCommand::Index &options, cli::CommandContext &context);

} // namespace orvex::commands
