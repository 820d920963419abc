// One step of the package export provider's name resolution: whether one
// candidate package provides a name, from the first source that knows the
// package (the installed index, then the remote export lists, then the
// embedded export table), and collecting the packages that do.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "src/rindex/installed_index.hpp"
#include "src/semantic/builtin_symbols.hpp"

namespace orvex::rindex {

/// The state of one resolution of a name across candidate packages.
struct IndexSymbolLookup {
  const InstalledIndex &index;
  /// The name asked about, possibly between backticks.
  std::string_view symbol;
  /// The remote export lists; null when there are none.
  const semantic::PackageExportTable *remote_exports = nullptr;
  /// The packages found to provide the name, in the order asked, each once.
  std::vector<std::string> &packages;
};

/// Appends `package` to `lookup.packages` when it provides the name and is
/// not listed yet. A package the installed index can read decides by its
/// exported names alone (the name stripped of one pair of surrounding
/// backticks); otherwise the remote export lists decide when they hold the
/// package, else the embedded export table (false when it lacks the
/// package too).
void lookup_index_symbol(IndexSymbolLookup &lookup, std::string_view package);

} // namespace orvex::rindex
