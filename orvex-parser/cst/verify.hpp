// Structural verification of a syntax tree: the arena's arrays agree with one
// another. Tests and fuzz targets run it on every tree they make; Debug and
// sanitizer builds (`ORVEX_VERIFY_TREES`) run it after every parse and every
// incremental reparse, so a builder or splice bug fails where it happens
// rather than in a later reader.
#pragma once

#include <expected>
#include <string>

#include "orvex-parser/cst/tree.hpp"

namespace orvex::cst {

/// Checks every structural invariant of `tree`, in one pass over its arrays
/// (O(tokens + nodes), no allocation unless an invariant is broken):
/// - the arrays have matching lengths, and the source is shorter than 4 GiB;
/// - the tokens tile the source: the first starts at 0, each starts where the
///   one before it ends (empty tokens are allowed), the last ends at the end;
/// - the root is the last node, has kind 0 and no parent, and covers every
///   token; no other node has kind 0, and an R tree holds only known kinds;
/// - the child ranges tile the child array, and a node's children are tokens
///   or nodes closed before it, each child's parent and slot lead back to the
///   slot that holds it, and every element but the root is a child once;
/// - a node covers exactly the tokens of its children, in order.
///
/// Returns nothing when all hold, else a description of the first broken
/// invariant, e.g. "node 3: child 2 (token 7) has slot 5, not 4".
std::expected<void, std::string> verify(const SyntaxTree &tree);

/// `verify`, for callers that treat a broken tree as a bug: throws
/// `InvariantError` with "syntax tree: " and the description.
void verify_or_throw(const SyntaxTree &tree);

} // namespace orvex::cst
