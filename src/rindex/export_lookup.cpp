// Whether one candidate package provides a name.
#include "src/rindex/export_lookup.hpp"

#include <algorithm>

namespace orvex::rindex {

namespace {

bool provides(const IndexSymbolLookup &lookup, std::string_view package) {
  if (const ExportSummary *exports = lookup_package_exports(lookup.index, package)) {
    return exports->is_exported(semantic::strip_backticks(lookup.symbol));
  }
  // Asking has_package first keeps "lists the package but not the name", a final no, apart from
  // "does not know the package", which falls through to the embedded table.
  if (lookup.remote_exports != nullptr && lookup.remote_exports->has_package(package)) {
    return semantic::package_exports_name(*lookup.remote_exports, package, lookup.symbol);
  }
  return semantic::package_exports_name(semantic::embedded_symbol_table(), package, lookup.symbol);
}

} // namespace

void lookup_index_symbol(IndexSymbolLookup &lookup, std::string_view package) {
  if (!provides(lookup, package)) {
    return;
  }
  // Names already in the caller's vector count too: asking "a", "b", "a" leaves "a", "b".
  if (std::find(lookup.packages.begin(), lookup.packages.end(), package) == lookup.packages.end()) {
    // Copies the text, so `package` need not outlive the call.
    lookup.packages.emplace_back(package);
  }
}

} // namespace orvex::rindex
