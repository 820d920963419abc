// A node remembered by its span and kind, without holding its tree: what the
// incremental reparse and the analyses that outlive a tree keep. Apart from
// the reparse so that those analyses need not see the lexer and parser.
#pragma once

#include <cstdint>
#include <optional>

#include "orvex-parser/cst/kind.hpp"
#include "orvex-parser/cst/tree.hpp"

namespace orvex::parser::reparse {

/// A node remembered without holding its tree: its span and kind.
struct NodePtr {
  std::uint32_t start = 0;
  std::uint32_t len = 0;
  cst::CstKind kind = cst::CstKind::ROOT;

  /// The node under `root` with exactly this span and kind (a kind value of
  /// 107 or more compares as `ERROR`). None when `root` has a parent, when
  /// the span does not lie within the root, or when no node on the path from
  /// the covering element up to the root matches.
  [[nodiscard]] std::optional<cst::CstNode> resolve(cst::CstNode root) const;
};

} // namespace orvex::parser::reparse
