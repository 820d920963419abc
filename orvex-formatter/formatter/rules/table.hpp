// Table layout of `tribble` calls: a call such as
//
//     tribble(~x, ~y, 1, "a", 2.5, "bcd")
//
// writes a small table row by row. The leading one-sided formulas name the
// columns and the remaining arguments are the cells, filled row after row.
// Such a call is printed as a grid, one row a line, each column padded to a
// common width: numbers right-aligned or aligned on their decimal point,
// everything else left-aligned, the commas of a column one under the other:
//
//     tribble(
//       ~x  , ~y    ,
//       1   , "a"   ,
//       2.5 , "bcd"
//     )
//
// Detection never fails: any argument that does not fit the table shape, or
// whose layout errs or needs more than one line, means "no table", and the
// call is then laid out as any other call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "orvex-formatter/formatter/engine.hpp"

namespace orvex::formatter::rules::table {

/// How a cell aligns in its column; the numbers are the kinds' tags.
enum class TableCellKind : std::uint8_t {
  /// A number written without a decimal point (`1`, `-3`, `1e5`):
  /// right-aligned.
  Integer = 0,
  /// A number with a decimal point or an `L` suffix (`1.50`, `10L`): aligned
  /// on the point, or on the `L`.
  Fraction = 1,
  /// Anything else (strings, names, calls, complex numbers): left-aligned.
  Other = 2,
};

/// One argument of a table, in argument order; with n columns, cell i stands
/// in row i / n and column i % n.
struct TableCell {
  TableCellKind kind = TableCellKind::Other;
  /// `Fraction` only: the characters after the first `.` (0 for `10L`).
  std::optional<std::size_t> fraction_width;
  /// `Integer` and `Fraction`: the characters before the first `.`, before
  /// the final `L`, or of the whole text (`Integer`).
  std::optional<std::size_t> integer_width;
  /// The cell printed on one line; never holds a line feed.
  std::string text;

  friend bool operator==(const TableCell &, const TableCell &) = default;
};

/// The widths of one column; all counts are characters (Unicode scalar
/// values), 0 and false when no cell contributes.
struct ColumnMeasure {
  /// The widest text of the column's cells, of every kind.
  std::size_t text_width = 0;
  /// The widest integer part among its `Integer` and `Fraction` cells.
  std::size_t integer_width = 0;
  /// The widest fraction part among its `Fraction` cells.
  std::size_t fraction_width = 0;
  /// Some cell of the column is a `Fraction`.
  bool has_fraction = false;

  friend bool operator==(const ColumnMeasure &, const ColumnMeasure &) = default;
};

/// The operator token and the operand of a unary expression.
struct UnaryParts {
  CstToken op;
  CstElement operand;
};

/// The operator and operand of a `UNARY_EXPR` node whose significant
/// children are exactly two, the first a token; none for any other node.
std::optional<UnaryParts> unary_parts(CstNode node);

/// The number of leading arguments that are one-sided formulas (`~name`):
/// each has exactly one significant child, a unary `~` expression. Counting
/// stops at the first argument that is not; the operand is not examined.
std::size_t count_leading_formula_args(std::span<const CstNode> args);

/// True when some argument is exactly `...`, or `!!x` / `!!!x` (a `!` whose
/// operand is again a `!` expression); a single `!x` does not splice.
bool has_splice_arg(std::span<const CstNode> args);

/// One measure per column of `cells` laid out in `n_columns` columns.
/// Throws `InvariantError` when `n_columns` is 0.
std::vector<ColumnMeasure> measure_table_columns(std::span<const TableCell> cells,
                                                 std::size_t n_columns);

/// The table from its `(` to its `)`: every row of `n_columns` cells on a
/// line of its own one indent deeper, `)` on a line of its own. Every cell
/// but the last is followed by its padding and " ,"; the last one too when
/// `trailing_comma` is set, so no line ends in spaces. A shorter last row is
/// printed as it comes. Rows are never wrapped. Throws `InvariantError` when
/// `n_columns` is 0 or `measures` does not hold one measure per column.
Ir format_table_call(IrArena &arena, std::span<const TableCell> cells,
                     std::span<const ColumnMeasure> measures, std::size_t n_columns,
                     bool trailing_comma);

/// The table layout of a call, parentheses included, given the callee's
/// elements (those before the `(`) and the call's `ARG_LIST` node; none when
/// the call is no table: the callee is not `tribble`, `pkg::tribble` or
/// `pkg:::tribble`; an argument is named, empty, a splice or holds a
/// comment; the formula row is missing or the cells do not fill whole rows;
/// or a cell's layout errs or does not fit on one line. Errors of the cells
/// are dropped: the ordinary call layout reports them.
std::optional<Ir> format_tribble_table(Elements callee, CstNode arg_list,
                                       std::uint64_t indent_level, const FormatContext &ctx);

} // namespace orvex::formatter::rules::table
