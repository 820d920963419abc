// The shape of a document as the editor folds and selects it: the
// multi-line bracketed constructs and comment runs, and the chain of
// enclosing syntax around a position.
#pragma once

#include <span>
#include <vector>

#include "orvex-parser/cst/tree.hpp"
#include "src/lsp/protocol/basic.hpp"
#include "src/lsp/protocol/json_text.hpp"
#include "src/lsp/protocol/navigation.hpp"
#include "src/text/line_index.hpp"

namespace orvex::lsp::features {

/// Every bracketed construct (parentheses, parameter lists, call
/// arguments, braces, `[` and `[[` subsets) opened and closed on different
/// lines, in preorder, then every run of two or more whole comment lines
/// (roxygen included), kind "comment", in line order. Folds are whole lines;
/// equal folds are all kept.
std::vector<protocol::FoldingRange> folding_ranges(cst::CstNode root, const text::LineIndex &index);

/// The folds as a JSON array, written straight into text: a large file has
/// hundreds of them.
protocol::WrittenJson write_folding_ranges(std::span<const protocol::FoldingRange> folds);

/// One chain per position, innermost first: the token at the position
/// (not a blank or a line break), then each enclosing node with a span of
/// its own, out to the whole document. An empty document gives its one
/// empty range.
std::vector<protocol::SelectionRange>
selection_ranges(cst::CstNode root, const text::LineIndex &index,
                 std::span<const protocol::Position> positions, text::PositionEncoding encoding);

} // namespace orvex::lsp::features
