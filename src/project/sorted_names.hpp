// The ordered name set of the project facts and of the queries over them.
#pragma once

#include <functional>
#include <set>
#include <string>

namespace orvex::project {

/// Names sorted by byte order, without duplicates; asked with a view of the
/// name, without a copy.
using SortedNames = std::set<std::string, std::less<>>;

} // namespace orvex::project
