// Every subcommand driver, gathered for the front end.
#pragma once

#include "src/cli/run.hpp"

namespace orvex::commands {

/// The drivers of every subcommand, plugged into `cli::run`.
cli::CommandHandlers all_handlers();

} // namespace orvex::commands
