// Small helpers shared by the construct rules and the engine: collecting a
// node's children, and building and inspecting common layout shapes.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "orvex-formatter/formatter/core.hpp"

namespace orvex::formatter::rules {

/// Every child of `node`, nodes and tokens, trivia included, in order.
ElementVec children_with_tokens_vec(CstNode node);
/// The children of `node` other than `WHITESPACE` and `NEWLINE` tokens.
ElementVec significant_children_vec(CstNode node);
/// Pointers to the elements of `elements` other than `WHITESPACE` and
/// `NEWLINE` tokens, in order; the elements are not copied.
std::vector<const CstElement *> significant_element_refs(Elements elements);

} // namespace orvex::formatter::rules
