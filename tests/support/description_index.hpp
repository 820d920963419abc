// What the tests of the DESCRIPTION features share: an installed index in
// memory. Their texts mark the cursor with tests/support/annotations.hpp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "src/rindex/installed_index.hpp"
#include "src/rindex/package_index.hpp"

namespace orvex::testing {

/// An index in memory: dplyr (loaded, with a title), rlang and stats
/// (summary only).
inline std::shared_ptr<rindex::InstalledIndex> description_test_index() {
  auto index = std::make_shared<rindex::InstalledIndex>();
  auto [dplyr, inserted] = index->packages.try_emplace("dplyr", SharedText("1.1.4"));
  dplyr->second.full_index.get_or_init([] {
    rindex::PackageIndex package;
    package.package = SharedText("dplyr");
    package.version = SharedText("1.1.4");
    package.title = SharedText("A Grammar of Data Manipulation");
    return std::optional(std::move(package));
  });
  index->packages.try_emplace("rlang", SharedText("1.1.0"));
  index->packages.try_emplace("stats", SharedText("4.3.1"));
  return index;
}

} // namespace orvex::testing
