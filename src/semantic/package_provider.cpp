/*
 * Answers which package provides a name from two built-in sources: the export lists of the default
 * packages and the embedded symbol table. Resolving a symbol gathers candidates from the first,
 * then adds the attached packages that export the name, and the number of candidates decides the
 * kind of match. The provider holds no state of its own, so an answer depends on the arguments and
 * those tables alone.
 */
#include "src/semantic/package_provider.hpp"

#include <algorithm>
#include <array>
#include <variant>

namespace orvex::semantic {

namespace {

constexpr std::array<std::string_view, 7> kDefaultPackages = {
    "base", "utils", "stats", "methods", "datasets", "graphics", "grDevices"};

// What attaching `tidyverse` attaches.
constexpr std::array<std::string_view, 9> kTidyverseCore = {
    "dplyr", "forcats", "ggplot2", "lubridate", "purrr", "readr", "stringr", "tibble", "tidyr"};

bool is_default_package(std::string_view package) noexcept {
  return std::find(kDefaultPackages.begin(), kDefaultPackages.end(), package) !=
         kDefaultPackages.end();
}

} // namespace

std::span<const std::string_view> tidyverse_core_packages() noexcept { return kTidyverseCore; }

bool BuiltinPackageProvider::package_exports_known(std::string_view package) const {
  return is_default_package(package) || embedded_symbol_table().has_package(package);
}

// A package found in the embedded table but not among the defaults answers false here, while
// `package_exports_known` answers true for it. The base class would give the same answer to both.
bool BuiltinPackageProvider::package_data_sets_known(std::string_view package) const {
  return is_default_package(package);
}

std::vector<std::string> BuiltinPackageProvider::package_attaches(std::string_view package) const {
  if (package == "tidyverse") {
    return {kTidyverseCore.begin(), kTidyverseCore.end()};
  }
  return {};
}

bool BuiltinPackageProvider::is_base_symbol(std::string_view name) const {
  return default_package_exports().names.contains(strip_backticks(name));
}

PackageMatch
BuiltinPackageProvider::resolve_symbol_package(std::string_view name,
                                               std::span<const std::string_view> attached) const {
  std::vector<std::string> candidates;
  const PackageMatch defaults = builtin_exports_lookup(default_package_exports().by_name, name);
  if (const auto *unique = std::get_if<PackageMatch::Unique>(&defaults.value)) {
    candidates.push_back(unique->package);
  } else if (const auto *several = std::get_if<PackageMatch::Ambiguous>(&defaults.value)) {
    candidates = several->packages;
  }
  const PackageExportTable &table = embedded_symbol_table();
  auto consider = [&](std::string_view package) {
    // The search of `candidates` matters when a package comes up twice: with `dplyr` and
    // `tidyverse` both attached, `dplyr` is considered twice, and a second entry would turn a
    // unique match into an ambiguous one.
    if (package_exports_name(table, package, name) &&
        std::find(candidates.begin(), candidates.end(), package) == candidates.end()) {
      candidates.emplace_back(package);
    }
  };
  for (const std::string_view package : attached) {
    consider(package);
    if (package == "tidyverse") {
      for (const std::string_view core : kTidyverseCore) {
        consider(core);
      }
    }
  }
  if (candidates.empty()) {
    return PackageMatch{PackageMatch::NotFound{}};
  }
  if (candidates.size() == 1) {
    return PackageMatch{PackageMatch::Unique{std::move(candidates.front())}};
  }
  return PackageMatch{PackageMatch::Ambiguous{std::move(candidates)}};
}

} // namespace orvex::semantic
