/*
 * Classifies single tokens by their exact source text. The `NA` test goes through the table in
 * `constant_kind`, while the `TRUE` and `FALSE` tests compare the text directly. Stripping quotes
 * is the one operation here that depends on the token's kind.
 */
#include "orvex-parser/ast/tokens.hpp"

#include <array>
#include <utility>

namespace orvex::ast {

namespace {

// A node gives the empty view, which equals no literal.
std::string_view token_text(CstElement element) noexcept {
  return element.is_token() ? element.text() : std::string_view();
}

} // namespace

bool is_plainly_quoted_string(CstToken token) noexcept {
  if (!token || element_kind(token) != CstKind::STRING) {
    return false;
  }
  const std::string_view text = token.text();
  // A lone quote would match itself as both first and last byte, and `identifier_text` subtracts 2
  // from the size.
  if (text.size() < 2) {
    return false;
  }
  const char quote = text.front();
  return (quote == '"' || quote == '\'' || quote == '`') && text.back() == quote;
}

std::string_view identifier_text(CstToken token) noexcept {
  if (!token) {
    return {};
  }
  const std::string_view text = token.text();
  return is_plainly_quoted_string(token) ? text.substr(1, text.size() - 2) : text;
}

bool is_na_literal(CstElement element) noexcept {
  const std::optional<RConstant> constant = constant_kind(element);
  // Relies on the enum order: the `NA` values run from 2 to 6 without a gap, so a constant
  // inserted among them would count as `NA`.
  return constant && *constant >= RConstant::Na && *constant <= RConstant::NaCharacter;
}

bool is_true_literal(CstElement element) noexcept { return token_text(element) == "TRUE"; }

bool is_false_literal(CstElement element) noexcept { return token_text(element) == "FALSE"; }

std::optional<RConstant> constant_kind(CstElement element) noexcept {
  static constexpr std::array<std::pair<std::string_view, RConstant>, 12> kConstants{{
      {"TRUE", RConstant::True},
      {"FALSE", RConstant::False},
      {"NA", RConstant::Na},
      {"NA_integer_", RConstant::NaInteger},
      {"NA_real_", RConstant::NaReal},
      {"NA_complex_", RConstant::NaComplex},
      {"NA_character_", RConstant::NaCharacter},
      {"NULL", RConstant::Null},
      {"NaN", RConstant::NaN},
      {"Inf", RConstant::Inf},
      {"T", RConstant::T},
      {"F", RConstant::F},
  }};
  if (!element.is_token()) {
    return std::nullopt;
  }
  const std::string_view text = element.text();
  for (const auto &[name, constant] : kConstants) {
    // Whole texts are compared, so the order of entries does not matter: `NA_real_` never stops at
    // `NA`.
    if (name == text) {
      return constant;
    }
  }
  return std::nullopt;
}

} // namespace orvex::ast
