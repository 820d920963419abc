// The readers of the package file's JSON text, over simdjson's On-Demand
// parser. They accept what `parse_package_index` and
// `parse_package_exports` document, and nothing else.
#pragma once

#include <optional>
#include <string_view>

#include "src/rindex/package_index.hpp"

namespace orvex::rindex {

/// The full record in `text`; none when it breaks a rule of the file.
std::optional<PackageIndex> read_package_index_text(std::string_view text);

/// The summary view in `text`; none under the same rules, applied only to
/// the members the view keeps.
std::optional<PackageExports> read_package_exports_text(std::string_view text);

} // namespace orvex::rindex
