// The workspace's top-level definitions whose names match a query: the
// query's characters, lowercased, in order within the lowercased name (`fb`
// finds `foo_bar`, `FooBar` and `fib`); the empty query finds them all.
// Names and query lowercase by the same mapping, character by character.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "src/ide/navigation.hpp"

namespace orvex::ide {

struct WorkspaceSymbolMatch {
  std::string name;
  bool function = false;
  /// The first file-scope binding of the name in its defining file.
  Location location;
  friend bool operator==(const WorkspaceSymbolMatch &, const WorkspaceSymbolMatch &) = default;
};

/// Whether the lowercased `query` is a subsequence of `name` lowercased.
bool symbol_matches(std::string_view lowered_query, std::string_view name);

/// The matches in the order of the project's definition index (names in
/// byte order, then sites by path); none before a workspace is loaded.
/// Lets `incremental::Cancelled` out.
std::vector<WorkspaceSymbolMatch> workspace_symbols(IncrementalDb &snapshot,
                                                    std::string_view query);

} // namespace orvex::ide
