// Every subcommand driver, gathered for the front end.
#pragma once

#include "src/cli/run.hpp"

namespace orvex::commands {

/// The drivers of every subcommand that is built, plugged into
/// `cli::run`. `lint`, `index` and `lsp` have none yet.
cli::CommandHandlers all_handlers();

} // namespace orvex::commands
