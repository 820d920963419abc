// The name an offset of a tree refers to, for hover and signature help: the
// identifier or `%op%` token there, read as the name part of `pkg::name` /
// `pkg:::name` when it is one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/cst/tree.hpp"

namespace orvex::ide {

/// The name part of `pkg::name` or `pkg:::name` (which operator is not kept).
struct NamespacedName {
  std::string package;
  std::string name;
  /// The name token.
  cst::TextSpan range;
  friend bool operator==(const NamespacedName &, const NamespacedName &) = default;
};

/// A plain identifier or `%op%`, as written (backquotes kept).
struct BareName {
  std::string name;
  cst::TextSpan range;
  friend bool operator==(const BareName &, const BareName &) = default;
};

using NameReference = std::variant<NamespacedName, BareName>;

/// The `IDENT` or `USER_OP` token at `offset` (at most the text length).
/// Between two tokens the right one is tried first, then the left one, so
/// `x|+y` gives `x`, `x+|y` gives `y` and `f|(x)` gives `f`.
cst::CstToken ident_token_at_offset(cst::CstNode root, std::uint32_t offset);

/// The `pkg::name` or `pkg:::name` access around `token` whose name part
/// `token` is; none when it is not one.
std::optional<ast::NamespaceAccess> namespace_access_of(cst::CstToken token);

/// The name at `offset`: namespaced when its token is the name of a
/// namespace access around it, bare otherwise; none without a name token.
std::optional<NameReference> call_at_offset(cst::CstNode root, std::uint32_t offset);

} // namespace orvex::ide
