// Where the program keeps its caches (the package index, the
// already-formatted cache of `format --check`).
#pragma once

#include <optional>

#include "orvex-base/error.hpp"
#include "orvex-base/path.hpp"
#include "src/config/resolution.hpp"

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

/// The `[index] cache-dir` that `resolved` sets, for a run in
/// `working_directory` (a relative directory is taken from there); none
/// when it sets none. A directory set by a project's own orvex.toml (one
/// found by the upward search) must lie inside that project (the file's
/// directory) or inside the user's cache root (`cache_root` without it),
/// `..` and symbolic links resolved, since a cloned repository must not
/// choose where the program writes; otherwise it fails with "PATH:
/// `[index] cache-dir` DIR lies outside the project and the user's cache
/// directory; …". A file named by `--config` or ORVEX_CONFIG is the user's
/// own choice and may name any place.
Result<std::optional<Path>> configured_cache_dir(const ResolvedConfig &resolved,
                                                 const Path &working_directory);

} // namespace orvex::config
