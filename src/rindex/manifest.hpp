// The readers of the remote export manifest: which packages the remote
// export lists cover, at which version and with which checksum. Unlike the
// cache's own files, a manifest that breaks the rules is an error that
// the caller sees.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "orvex-base/error.hpp"

namespace orvex::rindex {

/// One package of the manifest.
struct PackageEntry {
  std::string version;
  /// None when the member is missing or null.
  std::optional<std::string> sha256;

  friend bool operator==(const PackageEntry &, const PackageEntry &) = default;
};

struct Manifest {
  /// Package name to entry; empty when `packages` is missing.
  std::map<std::string, PackageEntry, std::less<>> packages;

  friend bool operator==(const Manifest &, const Manifest &) = default;
};

/// The manifest in `text`: one JSON object (white space around it allowed)
/// with an optional object `packages` from name to entry; each entry an
/// object with a string `version` and a string or null `sha256`. Other
/// members are skipped; a member twice in one object is an error, and a
/// name repeated inside `packages` keeps the later entry. The error says
/// what is wrong, e.g. "missing member `version`".
Result<Manifest> parse_manifest(std::string_view text);

/// One entry on its own, under the same rules.
Result<PackageEntry> parse_package_entry(std::string_view text);

} // namespace orvex::rindex
