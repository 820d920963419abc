// Loading one orvex.toml into a validated `Config`: read, parse, follow the
// `extend` chain, read the typed configuration and check the widths and the
// compat versions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "orvex-base/path.hpp"
#include "src/config/config.hpp"
#include "src/config/config_error.hpp"

namespace orvex::config {

/// Loads the configuration file at `path` (relative paths against the
/// working directory). Failures: `Read` when the file cannot be read or is
/// not UTF-8; `Parse` for a TOML syntax error (at its position) or a value
/// that does not fit the schema (at the offending key or value, or at 1:1
/// when the file has an `extend`, since the merged table has no positions);
/// `Invalid` for a bad `extend`, a cycle, a width out of range or a compat
/// string that is no version. A byte-order mark at the start is skipped.
/// After reading, `lint.compat_r` and `lint.compat_roxygen2` hold copies of
/// `[compat]`'s `r` and `roxygen2`.
ConfigResult<Config> load_config_file(const Path &path);

/// Makes the relative paths of `index`'s `library-paths` and `cache-dir`
/// absolute against the directory of the file that set them: the first file
/// of `chain` (the configuration file itself, then the files it extends, in
/// order, as `resolve_extends` lists them) whose `[index]` table has the
/// key. An empty `cache-dir` stays empty (it means unset). A file of the
/// chain that no longer parses is passed over. Nothing changes when `chain`
/// is empty.
void anchor_index_paths(IndexConfig &index, std::span<const Path> chain);

/// The files of the `extend` chain that starts at `file`, as canonical paths
/// (as given when a path cannot be canonicalised), `file` first. A chain
/// that breaks (a file missing or unparsable, a cycle) lists the files up to
/// and including the one where it broke; nothing is merged or checked.
std::vector<Path> extend_chain_files(const Path &file);

struct LineColumn {
  std::uint64_t line;
  std::uint64_t column;
  friend bool operator==(const LineColumn &, const LineColumn &) = default;
};

/// The 1-based line and column of `offset` in `text`. The offset is clamped
/// to the text; the column counts characters (a tab or a carriage return is
/// one), and only a line feed starts a new line.
LineColumn line_col_at(std::string_view text, std::size_t offset);

/// The checks after reading, in order: the format widths, then `compat.r`,
/// then `compat.roxygen2`, each a version string. The first failure is
/// returned as `Invalid` with `path`.
ConfigResult<void> parse_compat_versions(const Config &config, const Path &path);

} // namespace orvex::config
