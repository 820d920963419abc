// `unused-dependency`: an `Imports:` entry that nothing in the package
// reaches.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules::packaging {

/// Reports each entry of the last `Imports` field that the package's usage
/// neither reaches nor names in a string, unless it is `R`, the package
/// itself or also listed in `LinkingTo`. Silent unless the usage covers the
/// whole package. Off by default; no fix.
std::unique_ptr<DescriptionRule> make_unused_dependency_rule();

} // namespace orvex::linter::rules::packaging
