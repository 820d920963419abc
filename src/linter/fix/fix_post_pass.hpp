// What every fix must keep, checked once by the engine for every rule rather
// than by each rule on its own: the comments of the text it replaces, and the
// grouping of the code around it. A rule states its rewrite; a rewrite that
// would lose a comment or regroup the code around it is withheld here, and
// the finding stays without a fix. This pass only ever removes fixes.
#pragma once

#include <cstdint>
#include <string_view>

#include "orvex-parser/cst/tree.hpp"
#include "src/linter/diagnostic.hpp"
#include "src/linter/expression_findings.hpp"

namespace orvex::linter {

/// One edit of a fix: `content` replaces the bytes [start, end) of the
/// file; start == end inserts and replaces nothing.
struct FixEdit {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string_view content;
};

/// True when `edit`, made in the file whose tree is `root`, keeps what the
/// code around it means and every comment it replaces. The file is parsed
/// with the edit spliced in (only the innermost `{ }` block or top-level
/// statement that holds the edit, which reads the same alone), and
///
/// - the new text must parse without an error;
/// - an edit that leaves every node and code token as it was, changing only
///   blanks, comments and roxygen text (a suppression removed, a roxygen tag
///   mended), keeps them by definition;
/// - otherwise the replaced text must be one element of the tree, or lie
///   within one, and the new text must stand where it stood: one element in
///   the same place under the same enclosing nodes, each with its kind and
///   its extent moved by the edit. `a - b` put where the operand `y` of
///   `x * y` stood reads `(x * a) - b` and fails; `(a - b)` passes;
/// - every comment (and roxygen block) the replaced range touches must be
///   held, with the same text, by a comment of the new text there.
///
/// An edit whose range lies outside the text or is reversed is not judged
/// here (true): applying fixes refuses it on its own.
bool edit_keeps_comments_and_grouping(cst::CstNode root, const FixEdit &edit);

/// Withholds the fix of every finding of the file `root` whose edit fails
/// `edit_keeps_comments_and_grouping`. Safe and Unsafe fixes alike: an
/// Unsafe fix is still applied by someone who trusts its text. With a
/// memo, the check of a fix that lies inside a top-level expression (not
/// at its edges) is taken from the last lint when the expression's text
/// and the fix are the same, and kept for the next.
void withhold_fixes_that_lose_comments_or_regroup(cst::CstNode root, Diagnostics &findings,
                                                  const ExpressionReuse *reuse = nullptr);

} // namespace orvex::linter
