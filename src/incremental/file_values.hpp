// The values of the file-level queries that this library computes itself
// (the others are the project facts' own types).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "src/project/sorted_names.hpp"

namespace orvex::incremental {

/// An ordered set of names, compared byte by byte: the project facts' own.
using NameSet = project::SortedNames;

/// A name set shared by reference counting, so that the query value and the
/// project-wide indexes built from it hold one copy. Never null.
using SharedNameSet = std::shared_ptr<const NameSet>;

/// The kind of a file-scope definition.
enum class DefKind : std::uint8_t {
  /// The value assigned is a function expression.
  Function = 0,
  /// Anything else.
  Value = 1,
};

/// File-scope names with the kind of their definitions.
using DefSites = std::map<std::string, DefKind, std::less<>>;

} // namespace orvex::incremental
