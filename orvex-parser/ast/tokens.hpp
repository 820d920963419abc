// Typed reading of single tokens: the identifier string of a name token, the
// `Ident` handle, and the R constants recognised by their text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "orvex-parser/ast/elements.hpp"

namespace orvex::ast {

/// The identifier string of a name token, as a view into the tree's source
/// (valid while the tree lives; nothing is copied). A `STRING` token of at
/// least two bytes that starts and ends with the same `"`, `'` or backquote
/// loses those two bytes, escapes inside left as written: `"f"` gives `f`.
/// Every other token keeps its whole text: an `IDENT` `` `my f` `` keeps its
/// backquotes, and a raw string `r"(x)"`, a lone quote or mismatched quotes
/// stay as they are. A null token gives the empty view.
std::string_view identifier_text(CstToken token) noexcept;

/// True when `token` is a `STRING` that `identifier_text` unquotes.
bool is_plainly_quoted_string(CstToken token) noexcept;

/// One `IDENT` token.
class Ident {
public:
  [[nodiscard]] static std::optional<Ident> cast(CstToken token) noexcept {
    if (token && element_kind(token) == CstKind::IDENT) {
      return Ident(token);
    }
    return std::nullopt;
  }
  [[nodiscard]] CstToken token() const noexcept { return token_; }
  [[nodiscard]] std::string_view text() const noexcept { return token_.text(); }
  [[nodiscard]] TextSpan span() const noexcept { return token_.span(); }

private:
  explicit Ident(CstToken token) noexcept : token_(token) {}
  CstToken token_;
};

/// The R constants `constant_kind` recognises, in this order.
enum class RConstant : std::uint8_t {
  True = 0,
  False = 1,
  Na = 2,
  NaInteger = 3,
  NaReal = 4,
  NaComplex = 5,
  NaCharacter = 6,
  Null = 7,
  NaN = 8,
  Inf = 9,
  T = 10,
  F = 11,
};

// The literal tests compare the token's text exactly and case-sensitively and
// ignore its kind: the `STRING` token `"NA"` is no `NA`, its text holding the
// quotes. A node or a null element gives false or none.

/// `NA`, `NA_integer_`, `NA_real_`, `NA_complex_`, `NA_character_`.
bool is_na_literal(CstElement element) noexcept;
/// `TRUE`.
bool is_true_literal(CstElement element) noexcept;
/// `FALSE`.
bool is_false_literal(CstElement element) noexcept;
/// The constant the text spells (`T` and `F` included); none for every other
/// text, such as `true` or `NA_`.
std::optional<RConstant> constant_kind(CstElement element) noexcept;

} // namespace orvex::ast
