// Where `format` and `lint` read their input from: the paths given, or
// standard input.
#pragma once

#include <expected>
#include <span>
#include <string_view>

#include "orvex-base/path.hpp"
#include "src/cli/run.hpp"

namespace orvex::commands {

/// Whether `subcommand` (its name, "format" or "lint") reads standard input
/// instead of files: yes when `paths` is `-` alone, or empty while standard
/// input is not a terminal; no for other paths. A `-` among other paths, or
/// no path at all at a terminal, is a usage error: it is reported and its
/// exit code is the error value.
std::expected<bool, int> reads_standard_input(std::span<const Path> paths,
                                              std::string_view subcommand,
                                              cli::CommandContext &context);

} // namespace orvex::commands
