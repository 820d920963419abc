// The textual tree dump of the `parse` subcommand and of the golden tests:
// every node and token in preorder, one line each, indented two spaces per
// level, e.g.
//   ROOT@0..6
//     ASSIGNMENT_EXPR@0..6
//       IDENT@0..1 "x"
#pragma once

#include <string>
#include <string_view>

#include "orvex-parser/cst/tree.hpp"

namespace orvex::parser::dump {

/// The dump of the subtree of `node`, each line ending in a line feed. A
/// node line is its kind, "@" and its byte range; a token line adds a blank
/// and its quoted, escaped text (see `quote_token_text`). Raw kinds of 107
/// or more print as `ERROR`. Iterative: any tree depth is fine.
std::string dump_tree(cst::CstNode node);

/// A token text in double quotes: `"` and `\` get a backslash, tab, carriage
/// return and line feed print as \t, \r and \n, NUL as \0, other characters
/// that do not print as \u{hex}, and a byte that is not valid UTF-8 as
/// \x{hex}. A text of 25 bytes or more is cut to its first 21 bytes (up to
/// 24 when the cut would split a character) followed by " ...".
std::string quote_token_text(std::string_view text);

} // namespace orvex::parser::dump
