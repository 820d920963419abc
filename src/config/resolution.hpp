// Which configuration applies to a run or a document, and where it came
// from: `--no-config`, `--config`, an orvex.toml found by searching upward
// from a start directory, the file named by ORVEX_CONFIG, or the built-in
// defaults, tried in that order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "orvex-base/path.hpp"
#include "src/config/config.hpp"
#include "src/config/config_error.hpp"

namespace orvex::config {

/// How the configuration was found. The path decides the root of file
/// discovery: the file's directory for `Explicit` and `Discovered`, the
/// working directory for the others.
struct ConfigSource {
  /// The file named by `--config`, its path as given.
  struct Explicit {
    Path path;
    friend bool operator==(const Explicit &, const Explicit &) = default;
  };
  /// Found by the upward search: the canonical directory joined with
  /// "orvex.toml".
  struct Discovered {
    Path path;
    friend bool operator==(const Discovered &, const Discovered &) = default;
  };
  /// Named by ORVEX_CONFIG, its value as given.
  struct Environment {
    Path path;
    friend bool operator==(const Environment &, const Environment &) = default;
  };
  /// No file: the built-in defaults.
  struct Default {
    friend bool operator==(const Default &, const Default &) = default;
  };

  std::variant<Explicit, Discovered, Environment, Default> kind;

  /// The configuration file's path; none for `Default`.
  [[nodiscard]] std::optional<Path> path() const;

  friend bool operator==(const ConfigSource &, const ConfigSource &) = default;
};

struct ResolvedConfig {
  Config config;
  ConfigSource source;
};

/// Resolves the configuration. With `no_config` the defaults apply and
/// nothing is read, whatever `explicit_path` and ORVEX_CONFIG say. Otherwise
/// the explicit file, else the file found upward from `start_directory`, else
/// the file named by a non-empty ORVEX_CONFIG, else the defaults. A file
/// that fails to load is an error; there is no fallback to the next source.
ConfigResult<ResolvedConfig> resolve_config(bool no_config,
                                            const std::optional<Path> &explicit_path,
                                            const Path &start_directory);

struct FoundConfig {
  Config config;
  /// The canonical directory joined with "orvex.toml".
  Path path;
};

/// Searches upward from `start_directory` (made absolute; when it cannot be
/// canonicalised, from its nearest ancestor that can) for an orvex.toml,
/// and loads the first one. Anything of that name counts: a directory, a
/// FIFO, a device, a link loop or a dangling link is found and fails to
/// load (it is never opened), rather than being passed over for the
/// defaults. The search stops after the first
/// directory holding a ".git" entry of any kind; that directory's own
/// orvex.toml still counts. None when no file is found.
ConfigResult<std::optional<FoundConfig>> find_config_upward(const Path &start_directory);

/// The state of one file that resolution looked at: absent (missing, not a
/// regular file, or not examinable), or present with its size, its
/// modification time in nanoseconds since 1970, its device and inode, and
/// its change time. The last three tell a same-size edit whose modification
/// time was put back (`touch -r`, `cp -p`, a restore) from the file it
/// replaced.
struct ConfigFileStamp {
  struct Present {
    std::uint64_t size = 0;
    std::optional<std::int64_t> modified_ns;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t changed_ns = 0;
    friend bool operator==(const Present &, const Present &) = default;
  };
  Path path;
  std::optional<Present> state;

  friend bool operator==(const ConfigFileStamp &, const ConfigFileStamp &) = default;
};

/// The stamp of one file as it is now.
ConfigFileStamp stamp_of(const Path &path);

/// Stamps of every file that resolution from `directory` consults or would
/// consult, in that order: each orvex.toml candidate of the upward search up
/// to the first present one (or the ".git" directory, or the root), the
/// ORVEX_CONFIG file when no candidate is present, then `further_paths`
/// (the files of the `extend` chain). Comparing two lists tells whether a
/// cached configuration is stale. None when `directory` cannot be
/// canonicalised.
std::optional<std::vector<ConfigFileStamp>> config_file_stamps(const Path &directory,
                                                               std::span<const Path> further_paths);

} // namespace orvex::config
