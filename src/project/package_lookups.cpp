/*
 * Finds the package root enclosing a path by climbing parent directories until one is in a set of
 * roots, then maps that root back to its position in the caller's list. Also turns a tree element
 * into a text range with checked 32-bit arithmetic.
 */
#include "src/project/package_lookups.hpp"

#include <cstdint>
#include <limits>

#include "orvex-base/error.hpp"

namespace orvex::project {

std::optional<Path> nearest_ancestor_entry(const Path &path, const RootSet &roots) {
  for (std::optional<Path> ancestor = path.parent(); ancestor; ancestor = ancestor->parent()) {
    if (roots.contains(*ancestor)) {
      return ancestor;
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> description_index_for_path(std::span<const Path> roots,
                                                      const Path &path) {
  const RootSet set(roots.begin(), roots.end());
  const std::optional<Path> root = nearest_ancestor_entry(path, set);
  if (!root) {
    return std::nullopt;
  }
  // The set holds equal roots once, so this scan settles duplicates: with roots /a, /b, /b, a file
  // under /b gets index 1.
  for (std::size_t index = 0; index < roots.size(); ++index) {
    if (roots[index] == *root) {
      return index;
    }
  }
  return std::nullopt;
}

cst::TextSpan node_range_or(std::optional<cst::CstElement> first, cst::CstElement second) {
  const cst::CstElement element = first ? *first : second;
  const std::uint32_t start = element.span().start;
  const std::size_t length = element.text().size();
  check_invariant(length <= std::numeric_limits<std::uint32_t>::max(),
                  "node range: text longer than a 32-bit range");
  const auto end = static_cast<std::uint32_t>(start + static_cast<std::uint32_t>(length));
  // Unsigned addition wraps: start 4294967290 plus length 10 gives 4, which fails here.
  check_invariant(end >= start, "node range: end before start");
  return {start, end};
}

} // namespace orvex::project
