// Where the program keeps its caches (the package index, the
// already-formatted cache of `format --check`).
#pragma once

#include <optional>

#include "orvex-base/error.hpp"
#include "orvex-base/path.hpp"

namespace orvex::config {

/// The cache root: the first of `command_line_directory`,
/// `configured_directory` (`[index] cache-dir`) and ORVEX_CACHE_DIR that is
/// given and not empty; else the platform's cache directory joined with
/// "orvex": LOCALAPPDATA on Windows, elsewhere $XDG_CACHE_HOME (when it is
/// absolute) or else $HOME/.cache. An empty value anywhere counts as unset,
/// never as the working directory. Fails with "could not determine a cache
/// directory" when nothing applies. Nothing is created.
Result<Path> cache_root(const std::optional<Path> &command_line_directory,
                        const std::optional<Path> &configured_directory);

} // namespace orvex::config
