// The shape of a document as the editor folds and selects it: the
// multi-line bracketed constructs and comment runs, and the chain of
// enclosing syntax around an offset.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "orvex-parser/cst/tree.hpp"
#include "src/text/line_index.hpp"

namespace orvex::ide {

/// What a fold holds: a bracketed construct, or a run of comment lines.
enum class FoldKind : std::uint8_t { Brackets, Comment };

/// A fold over whole lines, counted as the editor counts them ("\r\n",
/// "\n" and a lone "\r" each end a line).
struct Fold {
  std::uint32_t start_line = 0;
  std::uint32_t end_line = 0;
  FoldKind kind = FoldKind::Brackets;
  friend bool operator==(const Fold &, const Fold &) = default;
};

/// Every bracketed construct (parentheses, parameter lists, call
/// arguments, braces, `[` and `[[` subsets) opened and closed on different
/// lines, in preorder, then every run of two or more whole comment lines
/// (roxygen included), in line order. Equal folds are all kept.
std::vector<Fold> folding_ranges(cst::CstNode root, const text::LineIndex &lines);

/// One chain per offset (each limited to the text length), innermost
/// first: the token at the offset (not a blank or a line break), then each
/// enclosing node with a span of its own, out to the whole document. An
/// empty document gives its one empty span.
std::vector<std::vector<cst::TextSpan>> selection_ranges(cst::CstNode root,
                                                         std::span<const std::uint32_t> offsets);

} // namespace orvex::ide
