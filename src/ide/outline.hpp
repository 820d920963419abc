// The outline of an R document: one entry per name it assigns, nested as
// the assignments are nested in the values assigned (function bodies above
// all). Parameters and loop variables are never listed; an assignment
// inside an `if`, a block or a call's arguments stands at the level of the
// nearest enclosing entry, so `local({b <- 2})` gives a top-level `b`. Of
// `a <- b <- 1` only `a` is listed: the inner assignment is its value.
//
// The walk runs on an explicit stack, so a 100,000-deep nesting outlines
// without recursion.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/ide/document_features.hpp"
#include "src/semantic/model.hpp"

namespace orvex::ide {

using cst::TextSpan;

struct OutlineEntry {
  /// The assigned name as the model holds it.
  std::string name;
  /// The value assigned is a function definition.
  bool function = false;
  /// The whole assignment.
  TextSpan range;
  /// The assignment's target token.
  TextSpan selection;
  /// The index of the entry whose value holds this one; none at top level.
  /// Always smaller than the entry's own index.
  std::optional<std::size_t> parent;
  friend bool operator==(const OutlineEntry &, const OutlineEntry &) = default;
};

/// The entries of a tree and its model, in document order (an entry before
/// the entries inside its value).
std::vector<OutlineEntry> build_outline(cst::CstNode root, const semantic::SemanticModel &model);

/// The outline of an open document, from the database's tree and model of
/// its text.
std::vector<OutlineEntry> document_outline(IncrementalDb &snapshot, const OpenText &document);

} // namespace orvex::ide
