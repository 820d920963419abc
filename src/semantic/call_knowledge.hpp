// What the semantic model knows about well-known R functions without reading
// their source: which ones evaluate their arguments in a data frame (data
// masking), which ones quote their arguments, which `%op%` operators are
// plain functions, the formals of the common modelling functions, and the
// names that data.table gives a meaning inside `dt[...]`.
//
// Every table is constant data compiled into the binary; a lookup is a binary
// search over a sorted array of views, so nothing allocates and every function
// here is safe to call from any thread. Names are compared exactly, byte for
// byte and case-sensitively: `Filter` is base R's higher-order function, not
// dplyr's `filter`.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "orvex-parser/ast/quoting.hpp"

namespace orvex::semantic {

/// True when `name` is a function that evaluates (some of) its arguments
/// with the columns of a data argument in scope, as in `mutate(df, y = x + 1)`
/// where `x` is a column of `df`, not a variable. The data.table method is
/// listed as the backquoted text "`[.data.table`", backquotes included; the
/// bare `[.data.table` is not recognised.
bool is_data_masking_call(std::string_view name) noexcept;

/// The quoting functions and their kinds are the parser layer's, which the
/// formatter reads too, so that both agree on what code is data.
using ast::quoting_call_kind;
using ast::QuotingKind;

/// Either table above.
bool is_nse_function_name(std::string_view name) noexcept;

/// True when the `%op%` operator `op_text` (percent signs included) is an
/// ordinary function of its two evaluated operands: `%%`, `%/%`, `%*%`,
/// `%o%`, `%in%` and the magrittr pipes `%>%`, `%T>%`, `%<>%`. Any other
/// `%...%`, such as `%+%` or magrittr's exposition pipe `%$%`, is not.
bool is_ordinary_operator(std::string_view op_text) noexcept;

/// The formals in order, or none.
///
/// Known are `lm`, `glm`, `glm.nb`, `aov`, `manova`, `nls`, `rlm`, `lda`,
/// `qda`, `polr`, `multinom`, `loess`, `xtabs`, `model.frame` and
/// `model.matrix`, by their full names only (`lm.fit` is none). The three
/// dots are the formal "...". The views point into static data.
std::optional<std::span<const std::string_view>>
modelling_function_formals(std::string_view name) noexcept;

/// The formal of a modelling function whose value is the data frame the
/// formula and the masked formals are evaluated in.
inline constexpr std::string_view kMaskingDataFormal = "data";

/// True for the formals of a modelling function that are evaluated in its
/// data like the formula: `weights`, `subset` and `offset`, so that in
/// `lm(y ~ x, data = d, weights = w)` the `w` is a column of `d`.
bool is_masked_modelling_formal(std::string_view formal) noexcept;

/// True when `name` is an argument name `[.data.table` gives a meaning:
/// `by`, `keyby`, `on`, `with`, `.SDcols`, `nomatch`, ... as in
/// `dt[x > 1, .N, by = g]`.
bool data_table_bracket_argument(std::string_view name) noexcept;

/// True for the symbols data.table binds while evaluating `dt[...]`: `.SD`,
/// `.BY`, `.N`, `.I`, `.GRP`, `.NGRP`, `.EACHI`. The assignment operator `:=`
/// is not one.
bool is_data_table_special_symbol(std::string_view name) noexcept;

/// True when a call to `name` returns a data.table: `data.table`,
/// `as.data.table`, `fread`, `CJ`, `rbindlist`, `setDT`.
bool is_data_table_producer(std::string_view name) noexcept;

/// True when `name` turns its argument into a data.table in place, by
/// reference: `setDT`, `setalloccol`.
bool makes_data_table_in_place(std::string_view name) noexcept;

} // namespace orvex::semantic
