// R source text of decoded R values: how the index writes the default value
// of a formal argument. The output is one line in a fixed, compact style:
// no line breaks, one space around infix operators and none around `:`,
// `^`, `$`, `@`, `::` and `:::`, and parentheses only where an operator
// call stands as an operand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "src/rindex/rd_text.hpp"
#include "src/rindex/rds.hpp"

namespace orvex::rindex {

/// The deepest level written; a value below it is written "NULL", so no
/// value, however deep, makes the writer recurse more than 65 levels.
inline constexpr std::uint32_t kMaxDeparseDepth = 64;

/// Appends the R text of `value` to `out`. Callers start at depth 0.
/// NULL, closures, environments, built-ins and the other kinds without
/// content write "NULL"; the missing-argument marker writes nothing.
void deparse_r(std::string &out, const RObject &value, std::uint32_t depth = 0);

/// The R text of `value`.
std::string deparse_r(const RObject &value);

/// Whether `name` can stand in R code without backquotes: it begins with a
/// letter (any Unicode letter) or ".", continues with letters, numbers
/// (any Unicode number), "." and "_", and is not a reserved word. "T" and
/// "F" are not reserved.
bool is_syntactic_name(std::string_view name);

/// Appends `name`, between backquotes when it is not syntactic; the empty
/// name writes nothing.
void deparse_symbol(std::string &out, std::string_view name);

/// The binary operators written with a space on each side: the arithmetic,
/// comparison, logical, assignment and formula operators, and every name of
/// two or more characters that begins and ends with "%".
bool is_infix_operator(std::string_view name);

/// Whether `value` is a call of an operator: "!", "+" or "-" with one
/// argument, ":" or "^" with two, or an infix operator with two.
bool is_operator_call(const RObject &value);

} // namespace orvex::rindex
