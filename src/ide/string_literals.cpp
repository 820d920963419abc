/*
 * Walks the token table for string tokens, strips their delimiters and, for links, sorts the
 * values into absolute and relative paths. link_candidates builds on string_literals, which in
 * turn relies on string_literal_value returning an empty view for both malformed and empty
 * literals. The values are views, so the tree must outlive them.
 */
#include "src/ide/string_literals.hpp"

#include "orvex-parser/ast/elements.hpp"

namespace orvex::ide {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char closing_bracket(char open) {
  switch (open) {
  case '(':
    return ')';
  case '[':
    return ']';
  case '{':
    return '}';
  default:
    // A null character marks anything that does not open a raw string.
    return '\0';
  }
}

} // namespace

std::string_view string_literal_value(std::string_view text) noexcept {
  const std::size_t n = text.size();
  if (n < 2) {
    return {};
  }
  const char first = text.front();
  if ((first == 'r' || first == 'R') && (text[1] == '"' || text[1] == '\'') && n >= 3) {
    const char quote = text[1];
    std::size_t dashes = 0;
    while (2 + dashes < n && text[2 + dashes] == '-') {
      ++dashes;
    }
    if (2 + dashes >= n) {
      return {};
    }
    const char close = closing_bracket(text[2 + dashes]);
    // The length test keeps the opening and closing delimiters from overlapping: with one dash the
    // shortest literal is `r"-()-"`, 7 characters.
    if (close == '\0' || n < 2 * dashes + 5 || text.back() != quote ||
        text[n - 2 - dashes] != close) {
      return {};
    }
    // For `r"-(ab)-"` there is one dash and n is 9, so the value starts at 4 and is 2 long: `ab`.
    return text.substr(dashes + 3, n - dashes - 2 - (dashes + 3));
  }
  const bool quoted = (first == '"' || first == '\'') && text.back() == first;
  const bool backquoted = first == '`' && text.back() == '`';
  if (!quoted && !backquoted) {
    return {};
  }
  return text.substr(1, n - 2);
}

std::vector<StringLiteral> string_literals(cst::CstNode root) {
  std::vector<StringLiteral> out;
  if (!root) {
    return out;
  }
  const cst::SyntaxTree &tree = *root.tree();
  for (std::uint32_t i = 0; i < tree.token_count(); ++i) {
    const cst::CstToken token = tree.token(cst::TokenId(i));
    if (ast::element_kind(token) != cst::CstKind::STRING) {
      continue;
    }
    const std::string_view value = string_literal_value(token.text());
    // Dropping empty values here is what lets link_candidates read the first character without a
    // check.
    if (!value.empty()) {
      out.push_back({value, token.span()});
    }
  }
  return out;
}

std::vector<LinkCandidate> link_candidates(cst::CstNode root) {
  std::vector<LinkCandidate> out;
  for (const StringLiteral &literal : string_literals(root)) {
    const std::string_view value = literal.value;
    const bool absolute = value.front() == '/' || value.front() == '\\' ||
                          (value.size() >= 2 && value[1] == ':' && is_ascii_letter(value[0]));
    out.push_back({literal, !absolute});
  }
  return out;
}

} // namespace orvex::ide
