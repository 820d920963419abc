/*
 * Derives two editor features from the syntax tree's shape: foldable line ranges and the growing
 * selections around a cursor. folding_ranges makes one pass over the nodes for bracket pairs and
 * one over the tokens for runs of comment lines, and appends the comment folds after the bracket
 * folds. selection_ranges picks a starting token for each offset and climbs its parents. Neither
 * changes the tree or keeps state between calls.
 */
#include "src/ide/structure.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "orvex-parser/ast/elements.hpp"

namespace orvex::ide {

namespace {

using cst::CstKind;
using cst::CstNode;
using cst::CstToken;
using cst::TextSpan;

struct BracketPair {
  CstKind open;
  CstKind close;
};

// A function's pair is the parentheses of its parameters; a braced body is a BLOCK_EXPR and folds
// by itself.
std::optional<BracketPair> bracket_pair(CstKind kind) {
  switch (kind) {
  case CstKind::PAREN_EXPR:
  case CstKind::FUNCTION_EXPR:
  case CstKind::CALL_EXPR:
    return BracketPair{CstKind::LPAREN, CstKind::RPAREN};
  case CstKind::BLOCK_EXPR:
    return BracketPair{CstKind::LBRACE, CstKind::RBRACE};
  case CstKind::SUBSET_EXPR:
    return BracketPair{CstKind::LBRACK, CstKind::RBRACK};
  case CstKind::SUBSET2_EXPR:
    return BracketPair{CstKind::LBRACK2, CstKind::RBRACK2};
  default:
    return std::nullopt;
  }
}

// The line of `offset` as the editor counts lines.
std::uint32_t line_at(const text::LineIndex &lines, std::uint64_t offset) {
  // Only the line is used, so the choice of column encoding has no effect on the result.
  return lines.offset_to_position(offset, text::PositionEncoding::Utf8, text::LineBreaks::Protocol)
      .line;
}

// What a token means for deciding whether its line holds only a comment. Neutral tokens leave the
// decision as it was.
enum class CommentClass : std::uint8_t { LineBreak, CommentStart, Neutral, Code };

CommentClass comment_class(CstKind kind) {
  switch (kind) {
  case CstKind::NEWLINE:
    return CommentClass::LineBreak;
  case CstKind::COMMENT:
  case CstKind::ROXYGEN_MARKER:
    return CommentClass::CommentStart;
  case CstKind::WHITESPACE:
  case CstKind::ROXYGEN_AT:
  case CstKind::ROXYGEN_TAG_NAME:
  case CstKind::ROXYGEN_TAG_ARG:
  case CstKind::ROXYGEN_TEXT:
  case CstKind::ROXYGEN_CODE:
  case CstKind::ROXYGEN_RD_MACRO:
  case CstKind::ROXYGEN_MD_LINK:
  case CstKind::ROXYGEN_MD_CODE:
  case CstKind::ROXYGEN_MD_LIST_MARKER:
  case CstKind::ROXYGEN_MD_IMAGE:
  case CstKind::ROXYGEN_MD_FENCE:
  case CstKind::ROXYGEN_MD_HTML:
  case CstKind::ROXYGEN_MD_DELIM:
    return CommentClass::Neutral;
  // Every kind not listed counts as code, so a new blank or roxygen token kind must be added above
  // or it would hide comments that follow it on the line.
  default:
    return CommentClass::Code;
  }
}

void add_bracket_fold(CstNode node, BracketPair pair, const text::LineIndex &lines,
                      std::vector<Fold> &out) {
  CstToken open;
  CstToken close;
  const std::uint32_t count = node.child_count();
  for (std::uint32_t i = 0; i < count; ++i) {
    const CstToken token = node.child(i).as_token();
    if (!token) {
      continue;
    }
    const CstKind kind = ast::element_kind(token);
    // The first opening and the last closing token among the direct children are taken; if either
    // is absent, as in unfinished text, there is no fold.
    if (kind == pair.open && !open) {
      open = token;
    } else if (kind == pair.close) {
      close = token;
    }
  }
  if (!open || !close) {
    return;
  }
  const std::uint32_t start = line_at(lines, open.span().start);
  const std::uint32_t end = line_at(lines, close.span().end);
  // A pair that opens and closes on one line has nothing to hide.
  if (end > start) {
    out.push_back(Fold{start, end, FoldKind::Brackets});
  }
}

bool is_blank(CstKind kind) { return kind == CstKind::WHITESPACE || kind == CstKind::NEWLINE; }

// The token the selection starts from: of two tokens meeting at `offset`
// the right one, unless it is a blank and the left one is not.
CstToken token_for_selection(const cst::SyntaxTree &tree, std::uint32_t offset) {
  const CstToken token = tree.token_at_offset(offset);
  // An offset strictly inside a token leaves no choice between neighbours. In `x y`, offset 1 is
  // where `x` meets the blank, and `x` is chosen.
  if (!token || token.span().start != offset) {
    return token;
  }
  const CstToken before = token.prev_token();
  if (before && before.span().end == offset && is_blank(ast::element_kind(token)) &&
      !is_blank(ast::element_kind(before))) {
    return before;
  }
  return token;
}

} // namespace

std::vector<Fold> folding_ranges(CstNode root, const text::LineIndex &lines) {
  std::vector<Fold> folds;
  if (!root) {
    return folds;
  }
  // Nodes are numbered in closing order, so a loop over the ids meets every
  // node without a walk; sorting the folds by the node's start, the
  // enclosing node (which closes later) first, gives their preorder.
  const cst::SyntaxTree &tree = *root.tree();
  struct Found {
    std::uint32_t start;
    std::uint32_t node;
    Fold fold;
  };
  std::vector<Found> found;
  std::vector<Fold> one;
  for (std::uint32_t id = 0; id < tree.node_count(); ++id) {
    const CstNode node = tree.node(cst::NodeId(id));
    const auto pair = bracket_pair(ast::element_kind(node));
    if (!pair) {
      continue;
    }
    // The buffer is reused between nodes and holds at most one fold, so its front is this node's.
    one.clear();
    add_bracket_fold(node, *pair, lines, one);
    if (!one.empty()) {
      found.push_back({node.span().start, id, one.front()});
    }
  }
  // In `f(x)(y)` both calls start at 0; the outer one closes later, has the higher id and so comes
  // first.
  std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) {
    return a.start != b.start ? a.start < b.start : a.node > b.node;
  });
  folds.reserve(found.size());
  for (const Found &f : found) {
    folds.push_back(f.fold);
  }

  // Tokens are numbered in text order.
  std::vector<std::uint32_t> comment_lines;
  bool line_has_code = false;
  for (std::uint32_t i = 0; i < tree.token_count(); ++i) {
    const CstToken token = tree.token(cst::TokenId(i));
    switch (comment_class(ast::element_kind(token))) {
    case CommentClass::LineBreak:
      line_has_code = false;
      break;
    case CommentClass::CommentStart:
      // A comment after code, as in `x <- 1 # note`, does not count, so it also ends a run of
      // comment lines.
      if (!line_has_code) {
        const std::uint32_t line = line_at(lines, token.span().start);
        // Several starting tokens may share a line; keeping each line once leaves the list
        // strictly increasing, which the run search below needs.
        if (comment_lines.empty() || comment_lines.back() != line) {
          comment_lines.push_back(line);
        }
      }
      break;
    case CommentClass::Neutral:
      break;
    case CommentClass::Code:
      line_has_code = true;
      break;
    }
  }
  for (std::size_t first = 0; first < comment_lines.size();) {
    std::size_t last = first;
    while (last + 1 < comment_lines.size() && comment_lines[last + 1] == comment_lines[last] + 1) {
      ++last;
    }
    if (last > first) {
      folds.push_back(Fold{comment_lines[first], comment_lines[last], FoldKind::Comment});
    }
    first = last + 1;
  }
  return folds;
}

// The result has one list per offset, in the same order, running from the innermost span outwards
// and never empty.
std::vector<std::vector<TextSpan>> selection_ranges(CstNode root,
                                                    std::span<const std::uint32_t> offsets) {
  std::vector<std::vector<TextSpan>> out;
  out.reserve(offsets.size());
  for (std::uint32_t offset : offsets) {
    std::vector<TextSpan> spans;
    if (root) {
      offset = std::min(offset, root.span().end);
    }
    const CstToken token = root ? token_for_selection(*root.tree(), offset) : CstToken();
    CstNode node;
    if (token) {
      // A blank is no useful selection, so its list starts with the node around it.
      if (!is_blank(ast::element_kind(token))) {
        spans.push_back(token.span());
      }
      node = token.parent();
    }
    for (; node; node = node.parent()) {
      const TextSpan span = node.span();
      // A node covering exactly the same text as the step before is skipped, so that each
      // expansion visibly grows the selection.
      if (spans.empty() || !(spans.back() == span)) {
        spans.push_back(span);
      }
    }
    if (spans.empty()) {
      // With no token to start from, the whole text is the only step, or an empty span when there
      // is no tree.
      spans.push_back(root ? root.span() : TextSpan{});
    }
    out.push_back(std::move(spans));
  }
  return out;
}

} // namespace orvex::ide
