// The default packages and the list of packages to index.
#include "src/rindex/default_packages.hpp"

#include <algorithm>
#include <unordered_set>

namespace orvex::rindex {

std::vector<SharedText> default_attached_packages(std::vector<SharedText> extra) {
  std::vector<SharedText> packages;
  packages.reserve(kDefaultAttachedPackages.size() + extra.size());
  for (std::string_view name : kDefaultAttachedPackages) {
    packages.emplace_back(name);
  }
  std::unordered_set<std::string_view> seen(kDefaultAttachedPackages.begin(),
                                            kDefaultAttachedPackages.end());
  for (SharedText &name : extra) {
    // The views point into `extra`, whose texts the list shares.
    if (seen.insert(name.view()).second) {
      packages.push_back(std::move(name));
    }
  }
  return packages;
}

bool is_default_attached_package(std::string_view name) noexcept {
  return std::find(kDefaultAttachedPackages.begin(), kDefaultAttachedPackages.end(), name) !=
         kDefaultAttachedPackages.end();
}

} // namespace orvex::rindex
