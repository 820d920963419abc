// A small installed-package index for the tests of hover and signature
// help: a few packages with formals and help pages, held in memory or
// written into a cache directory as the indexer writes it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/rindex/index_meta.hpp"
#include "src/rindex/installed_index.hpp"
#include "src/rindex/package_index.hpp"

namespace orvex::testing {

inline rindex::Formal formal(const char *name, std::optional<std::string> default_value = {}) {
  return rindex::Formal{SharedText(name), std::move(default_value)};
}

inline rindex::SymbolEntry function_entry(const char *name, std::vector<rindex::Formal> formals,
                                          std::optional<rindex::HelpDoc> help = {}) {
  return rindex::SymbolEntry{SharedText(name), rindex::SymbolKind::Function, true,
                             std::move(formals), std::move(help)};
}

/// stats: `median` with a full help page, `sd` without help, `print.htest`
/// a method only `S3method` registers. base: `mean`
/// and `c`. datasets: `iris`, data. toy: the shapes signature help meets.
/// one, two: `dup` each, for a name two attached packages provide.
inline std::vector<rindex::PackageIndex> help_test_packages() {
  auto package = [](const char *name, std::vector<rindex::SymbolEntry> symbols) {
    rindex::PackageIndex index;
    index.package = SharedText(name);
    index.version = SharedText("1.0");
    index.symbols = std::move(symbols);
    return index;
  };
  rindex::HelpDoc median_help{"Median Value",
                              "Compute the sample median.",
                              "median(x, na.rm = FALSE, ...)",
                              {{"x", "an object"}, {"na.rm", "remove NAs?"}}};
  rindex::HelpDoc mean_help{"Arithmetic Mean", std::nullopt, std::nullopt, {{"x", "An R object."}}};
  rindex::HelpDoc usage_only{std::nullopt, "Only a usage.", "usage_only(...)", {}};
  return {
      package("stats",
              {function_entry("median", {formal("x"), formal("na.rm", "FALSE"), formal("...")},
                              median_help),
               function_entry("sd", {formal("x"), formal("na.rm", "FALSE")}),
               rindex::SymbolEntry{SharedText("print.htest"), rindex::SymbolKind::Function, true,
                                   std::vector{formal("x"), formal("...")}, std::nullopt, true}}),
      package("base", {function_entry("mean", {formal("x"), formal("...")}, mean_help),
                       function_entry("c", {formal("...")})}),
      package("datasets", {rindex::SymbolEntry{SharedText("iris"), rindex::SymbolKind::Data, true,
                                               std::nullopt, std::nullopt}}),
      package("toy",
              {function_entry("f3", {formal("x"), formal("y"), formal("z")}),
               function_entry("nm", {formal("na.rm"), formal("name")}),
               function_entry("dots", {formal("x"), formal("...")}),
               function_entry("uni", {formal("a", "\"\xcf\x80\xf0\x9f\x98\x80\""), formal("b")}),
               function_entry("empty", {}),
               rindex::SymbolEntry{SharedText("usage_only"), rindex::SymbolKind::Function, true,
                                   std::nullopt, usage_only},
               rindex::SymbolEntry{SharedText("thing"), rindex::SymbolKind::Other, true,
                                   std::nullopt, rindex::HelpDoc{"A Thing", {}, {}, {}}}}),
      package("one", {function_entry("dup", {formal("a")})}),
      package("two", {function_entry("dup", {formal("b")})}),
  };
}

/// The packages above as an index in memory, every package loaded.
inline std::shared_ptr<const rindex::InstalledIndex> help_test_index() {
  auto index = std::make_shared<rindex::InstalledIndex>();
  for (rindex::PackageIndex &package : help_test_packages()) {
    auto [slot, inserted] =
        index->packages.try_emplace(std::string(package.package.view()), package.version);
    slot->second.full_index.get_or_init([&] { return std::optional(std::move(package)); });
  }
  return index;
}

/// Writes the packages above into the index of `cache_root`, as
/// `orvex index` leaves it.
inline void write_help_test_index(const Path &cache_root) {
  std::vector<std::pair<std::string, std::string>> versions;
  for (const rindex::PackageIndex &package : help_test_packages()) {
    (void)rindex::write_package_index(cache_root, package);
    versions.emplace_back(std::string(package.package.view()), std::string(package.version.view()));
  }
  (void)rindex::update_index_meta(cache_root, versions);
}

} // namespace orvex::testing
