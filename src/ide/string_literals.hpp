// The string literals of a document, for the features that look at nothing
// else: colours spelled in a string, and files a string names.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "orvex-parser/cst/tree.hpp"

namespace orvex::ide {

/// One literal: the text between its delimiters as written (escapes not
/// interpreted), never empty, viewing the tree's text; and the span of the
/// whole token, quotes and raw-string prefix included.
struct StringLiteral {
  std::string_view value;
  cst::TextSpan span;
  friend bool operator==(const StringLiteral &, const StringLiteral &) = default;
};

/// The value of one `STRING` token's text; empty when the token is no
/// complete literal (unterminated, a raw string whose brackets do not
/// match) or holds nothing.
std::string_view string_literal_value(std::string_view token_text) noexcept;

/// The literals of the tree, in text order.
std::vector<StringLiteral> string_literals(cst::CstNode root);

struct LinkCandidate {
  StringLiteral literal;
  /// False when the value starts with "/" or "\", or with an ASCII letter
  /// and ":" (a drive).
  bool is_relative = false;
  friend bool operator==(const LinkCandidate &, const LinkCandidate &) = default;
};

std::vector<LinkCandidate> link_candidates(cst::CstNode root);

} // namespace orvex::ide
