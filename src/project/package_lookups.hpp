// From a file to the facts of the package that encloses it: the nearest
// package root above the file among a set of roots, the value a project-wide
// table holds for that root. Also the small helpers the rules and
// the project scope share: the text range of one of two tree elements, and
// R's package-name rule.
//
// Every miss (a file outside every package, a root without a value) is
// none; nothing is reported.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-base/path.hpp"
#include "orvex-base/version_number.hpp"
#include "orvex-parser/cst/text_span.hpp"
#include "orvex-parser/cst/tree.hpp"
#include "src/semantic/package_names.hpp"

namespace orvex::project {

/// R's rule for package names (no trailing dot).
using semantic::is_valid_package_name;

/// Package roots, compared by path components.
using RootSet = std::set<Path>;

/// The nearest proper ancestor of `path` that `roots` holds, trying the
/// parent first; `path` itself is never tried. None when no ancestor is in
/// the set.
std::optional<Path> nearest_ancestor_entry(const Path &path, const RootSet &roots);

/// Of the package roots of a workspace's DESCRIPTION files, given in file
/// order, the index of the first whose root encloses `path` most nearly;
/// none outside every root.
std::optional<std::size_t> description_index_for_path(std::span<const Path> roots,
                                                      const Path &path);

/// The value `by_root` holds for the root that encloses `path` most nearly
/// among its keys; null outside every root. The pointer is into `by_root`.
template <typename Value>
const Value *value_for_path(const std::map<Path, Value> &by_root, const Path &path) {
  RootSet roots;
  for (const auto &entry : by_root) {
    roots.insert(roots.end(), entry.first);
  }
  const std::optional<Path> root = nearest_ancestor_entry(path, roots);
  if (!root) {
    return nullptr;
  }
  return &by_root.find(*root)->second;
}

/// The text range of `first` when it is present, else of `second`: from the
/// element's offset over the length of its text. A text too long for a
/// 32-bit range is a broken invariant (`InvariantError`).
cst::TextSpan node_range_or(std::optional<cst::CstElement> first, cst::CstElement second);

} // namespace orvex::project
