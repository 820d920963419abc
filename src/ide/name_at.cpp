/*
 * Finds the name token at a text offset and classifies it as namespaced or bare. `call_at_offset`
 * gets the token from `ident_token_at_offset`, then asks `namespace_access_of` whether an
 * enclosing expression uses it as the name part.
 */
#include "src/ide/name_at.hpp"

#include <algorithm>
#include <array>

#include "orvex-parser/ast/elements.hpp"
#include "orvex-parser/ast/nodes.hpp"

namespace orvex::ide {

namespace {

bool is_name_token(cst::CstToken token) {
  if (!token) {
    return false;
  }
  const cst::CstKind kind = ast::element_kind(token);
  return kind == cst::CstKind::IDENT || kind == cst::CstKind::USER_OP;
}

} // namespace

cst::CstToken ident_token_at_offset(cst::CstNode root, std::uint32_t offset) {
  if (!root) {
    return {};
  }
  // Clamping lets an offset past the end act as the end of the text.
  offset = std::min(offset, root.span().end);
  cst::CstToken right = root.tree()->token_at_offset(offset);
  if (!right) {
    return {};
  }
  cst::CstToken left;
  if (right.span().start == offset) {
    left = right.prev_token();
    // A left neighbour counts only if it touches the offset.
    if (left && left.span().end != offset) {
      left = {};
    }
  } else if (right.span().end == offset) {
    // The end of the text: the last token ends here and none starts.
    left = right;
    right = {};
  }
  for (const cst::CstToken token : std::array{right, left}) {
    if (is_name_token(token)) {
      return token;
    }
  }
  return {};
}

std::optional<NameReference> call_at_offset(cst::CstNode root, std::uint32_t offset) {
  const cst::CstToken token = ident_token_at_offset(root, offset);
  if (!token) {
    return std::nullopt;
  }
  // On the `pkg` of `pkg::name` the token is not the name part, so this yields nothing and `pkg`
  // is returned as a bare name.
  if (const std::optional<ast::NamespaceAccess> access = namespace_access_of(token)) {
    return NamespacedName{std::string(access->package), std::string(access->name), token.span()};
  }
  return BareName{std::string(token.text()), token.span()};
}

std::optional<ast::NamespaceAccess> namespace_access_of(cst::CstToken token) {
  // Climbs through every ancestor, since the nearest binary expression need not be the namespace
  // access.
  for (cst::CstNode node = token.parent(); node; node = node.parent()) {
    const std::optional<ast::BinaryExpr> binary = ast::BinaryExpr::cast(node);
    if (!binary) {
      continue;
    }
    const std::optional<ast::NamespaceAccess> access = binary->namespace_access();
    // Token identity, not text, is compared, so `a::a` is recognised only from its second `a`.
    if (access && access->name_token == token) {
      return access;
    }
  }
  return std::nullopt;
}

} // namespace orvex::ide
