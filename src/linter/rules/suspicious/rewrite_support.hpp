// What the suspicious rules that rewrite an expression share: deciding
// whether the text they put in place of an element parses there as one
// operand, or needs parentheses to keep its meaning.
//
// R's operators bind, from loosest to tightest: `?`, the assignments, `~`,
// `|` `||`, `&` `&&`, `!`, the comparisons, `+` `-`, `*` `/`, `%op%` `|>`,
// `:`, unary `+` `-`, `^`, then `::` `$` `@`. Replacing `ifelse(a | b, TRUE,
// FALSE)` in `x & ifelse(...)` by `a | b` would read `(x & a) | b`; these
// helpers tell the rule to write `x & (a | b)` instead.
#pragma once

#include <string>
#include <string_view>

#include "orvex-parser/cst/tree.hpp"

namespace orvex::linter::rules::suspicious {

/// True when `element` binds more tightly than the comparisons, so that it
/// can be either operand of `==` as it stands: a primary expression (see
/// `matchers::is_primary_expression`), a unary `-` or `+`, or an operator
/// expression of `+`, `-`, `*`, `/`, `%op%`, `|>`, `:`, `^`, `::`, `:::`,
/// `$` or `@`. False for a null element and for every other shape.
bool binds_tighter_than_comparison(cst::CstElement element) noexcept;

/// True when the expression `replacement` can take the place of `site`
/// without parentheses and keep its meaning. `site_is_comparison` says that
/// `site` itself is a comparison, so that anything binding more tightly
/// fits wherever it stood.
bool fits_in_place_of(cst::CstElement site, cst::CstElement replacement,
                      bool site_is_comparison) noexcept;

/// `text`, in parentheses unless `bare`.
std::string parenthesized_unless(bool bare, std::string_view text);

} // namespace orvex::linter::rules::suspicious
