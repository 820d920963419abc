/*
 * Answers package questions by combining the installed index, the remote export lists and the
 * built-in tables. Resolving a name starts from the default packages, then walks the attached
 * packages and what each of them attaches, and the number of packages found decides between not
 * found, unique and ambiguous. The index and the remote lists may both be null; each method then
 * falls back on the sources that remain.
 */
#include "src/rindex/provider.hpp"

#include "src/rindex/default_packages.hpp"
#include "src/rindex/export_lookup.hpp"

namespace orvex::rindex {

namespace {

// Stands in for a null index, so that the lookup still runs and can use the remote lists. It is
// static because callers keep a reference to it.
const InstalledIndex &empty_index() {
  static const InstalledIndex index;
  return index;
}

} // namespace

bool InstalledPackageProvider::is_base_symbol(std::string_view name) const {
  return semantic::default_package_exports().names.contains(semantic::strip_backticks(name));
}

semantic::PackageMatch
InstalledPackageProvider::resolve_symbol_package(std::string_view name,
                                                 std::span<const std::string_view> attached) const {
  using semantic::PackageMatch;
  std::vector<std::string> packages;
  const PackageMatch defaults =
      semantic::builtin_exports_lookup(semantic::default_package_exports().by_name, name);
  if (const auto *unique = std::get_if<PackageMatch::Unique>(&defaults.value)) {
    // The defaults go in first, so they lead the list of an ambiguous answer.
    packages.push_back(unique->package);
  } else if (const auto *several = std::get_if<PackageMatch::Ambiguous>(&defaults.value)) {
    packages = several->packages;
  }
  const InstalledIndex &index = index_ ? *index_ : empty_index();
  IndexSymbolLookup lookup{index, name, remote_.get(), packages};
  for (const std::string_view package : attached) {
    lookup_index_symbol(lookup, package);
    // One level only: what `attached_by` attaches in turn is not followed.
    for (const std::string &attached_by : package_attaches(package)) {
      lookup_index_symbol(lookup, attached_by);
    }
  }
  if (packages.empty()) {
    return PackageMatch{PackageMatch::NotFound{}};
  }
  if (packages.size() == 1) {
    return PackageMatch{PackageMatch::Unique{std::move(packages.front())}};
  }
  return PackageMatch{PackageMatch::Ambiguous{std::move(packages)}};
}

bool InstalledPackageProvider::package_exports_known(std::string_view package) const {
  return is_default_attached_package(package) ||
         (index_ && lookup_package_exports(*index_, package) != nullptr) ||
         (remote_ && remote_->has_package(package)) ||
         semantic::embedded_symbol_table().has_package(package);
}

// A package found only in the remote or built-in lists is known to package_exports_known but not
// here.
bool InstalledPackageProvider::package_data_sets_known(std::string_view package) const {
  return is_default_attached_package(package) ||
         (index_ && lookup_package_exports(*index_, package) != nullptr);
}

std::vector<std::string>
InstalledPackageProvider::package_attaches(std::string_view package) const {
  if (index_) {
    if (const ExportSummary *exports = lookup_package_exports(*index_, package);
        exports != nullptr && !exports->attaches.empty()) {
      std::vector<std::string> attaches;
      attaches.reserve(exports->attaches.size());
      for (const SharedText &name : exports->attaches) {
        attaches.emplace_back(name.view());
      }
      return attaches;
    }
  }
  // Also reached when the index has the package but records no attaches for it.
  if (package == "tidyverse") {
    const auto core = semantic::tidyverse_core_packages();
    return {core.begin(), core.end()};
  }
  return {};
}

} // namespace orvex::rindex
