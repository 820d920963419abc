// Table layout of `tribble` calls: detection, cell measuring and the grid.
#include "orvex-formatter/formatter/rules/table.hpp"

#include <algorithm>
#include <string_view>

#include "orvex-base/error.hpp"
#include "orvex-base/utf8.hpp"
#include "orvex-formatter/formatter/printer.hpp"
#include "orvex-formatter/formatter/rules/helpers.hpp"

namespace orvex::formatter::rules::table {

using cst::CstKind;

namespace {

constexpr std::string_view kCellLabel = "tribble cell";

/// The one significant child of `node`, or none when it has zero or several.
CstElement single_significant_child(CstNode node) {
  CstElement found;
  for (CstElement child = node.first_child(); child; child = child.next_sibling()) {
    if (is_layout_trivia(child)) {
      continue;
    }
    if (found) {
      return {};
    }
    found = child;
  }
  return found;
}

bool has_significant_child(CstNode node) {
  for (CstElement child = node.first_child(); child; child = child.next_sibling()) {
    if (!is_layout_trivia(child)) {
      return true;
    }
  }
  return false;
}

/// The operator kind of a unary expression element, or `ERROR` when the
/// element is no such node.
CstKind unary_operator_kind(CstElement element) {
  if (!element.is_node()) {
    return CstKind::ERROR;
  }
  const std::optional<UnaryParts> parts = unary_parts(element.as_node());
  return parts ? parts->op.kind() : CstKind::ERROR;
}

bool is_number_token(CstElement element) {
  return is_token_of(element, CstKind::INT) || is_token_of(element, CstKind::FLOAT);
}

/// `tribble`, `pkg::tribble` or `pkg:::tribble`; not a string callee
/// (`"tribble"(...)`), an accessor (`x$tribble`) or another name.
bool is_tribble_callee(Elements callee) {
  const std::vector<const CstElement *> significant = significant_element_refs(callee);
  if (significant.size() != 1) {
    return false;
  }
  const CstElement element = *significant[0];
  const auto is_tribble_name = [](CstElement name) {
    return is_token_of(name, CstKind::IDENT) && name.text() == "tribble";
  };
  if (is_tribble_name(element)) {
    return true;
  }
  if (!is_node_of(element, CstKind::BINARY_EXPR)) {
    return false;
  }
  const ElementVec parts = significant_children_vec(element.as_node());
  return parts.size() == 3 &&
         (is_token_of(parts[1], CstKind::COLON2) || is_token_of(parts[1], CstKind::COLON3)) &&
         is_tribble_name(parts[2]);
}

/// The argument positions of an argument list, split at its commas.
struct ArgPositions {
  /// One `ARG` node per position; none for an empty position.
  std::vector<CstNode> args;
  bool trailing_comma = false;
  /// Two arguments stood in one position, with no comma between them.
  bool crowded = false;
};

ArgPositions collect_positions(CstNode arg_list) {
  ArgPositions out;
  CstNode current;
  for (CstElement child = arg_list.first_child(); child; child = child.next_sibling()) {
    if (is_node_of(child, CstKind::ARG)) {
      if (!has_significant_child(child.as_node())) {
        continue;
      }
      // Two arguments without a comma between them cannot both be kept as
      // one cell; the table would drop one of them.
      if (current) {
        out.crowded = true;
      }
      current = child.as_node();
    } else if (is_token_of(child, CstKind::COMMA)) {
      out.args.push_back(current);
      current = CstNode();
    }
  }
  out.args.push_back(current);
  if (out.args.size() >= 2 && !out.args.back()) {
    out.args.pop_back();
    out.trailing_comma = true;
  }
  return out;
}

bool has_direct_assign_eq(CstNode arg) {
  for (CstElement child = arg.first_child(); child; child = child.next_sibling()) {
    if (is_token_of(child, CstKind::ASSIGN_EQ)) {
      return true;
    }
  }
  return false;
}

/// A number literal, optionally signed: `1`, `-1.5`, `+2L`.
bool is_numeric_cell(CstElement element) {
  if (is_number_token(element)) {
    return true;
  }
  if (!element.is_node()) {
    return false;
  }
  const std::optional<UnaryParts> parts = unary_parts(element.as_node());
  if (!parts) {
    return false;
  }
  const CstKind op = parts->op.kind();
  return (op == CstKind::PLUS || op == CstKind::MINUS) && is_number_token(parts->operand);
}

/// The cell of a printed number: its integer part ends at the first `.` or
/// before a final `L`. Counted in characters throughout.
TableCell numeric_cell(std::string text) {
  TableCell cell;
  const std::size_t point_byte = text.find('.');
  const std::size_t total = utf8::count_scalars(text);
  if (point_byte != std::string::npos) {
    const std::size_t point = utf8::count_scalars(std::string_view(text).substr(0, point_byte));
    cell.kind = TableCellKind::Fraction;
    cell.integer_width = point;
    cell.fraction_width = total - point - 1;
  } else if (!text.empty() && text.back() == 'L') {
    cell.kind = TableCellKind::Fraction;
    cell.integer_width = total - 1;
    cell.fraction_width = 0;
  } else {
    cell.kind = TableCellKind::Integer;
    cell.integer_width = total;
  }
  cell.text = std::move(text);
  return cell;
}

/// Spaces, or `Empty` for none.
Ir padding_ir(IrArena &arena, std::size_t width) {
  if (width == 0) {
    return arena.empty();
  }
  return arena.text(std::string(width, ' '));
}

/// `a - b` for paddings, which the column widths keep from going negative.
std::size_t padding_difference(std::size_t a, std::size_t b) {
  check_invariant(a >= b, "a table column is at least as wide as each of its cells");
  return a - b;
}

/// The column width W: the widest text, widened to the widest integer part,
/// point and widest fraction part when the column holds fractions.
std::size_t column_width(const ColumnMeasure &measure) {
  if (!measure.has_fraction) {
    return measure.text_width;
  }
  return std::max(measure.text_width, measure.integer_width + measure.fraction_width + 1);
}

struct CellPadding {
  std::size_t before = 0;
  std::size_t after = 0;
};

CellPadding cell_padding(const TableCell &cell, const ColumnMeasure &measure) {
  const std::size_t width = column_width(measure);
  const std::size_t count = utf8::count_scalars(cell.text);
  switch (cell.kind) {
  case TableCellKind::Other:
    return {0, padding_difference(width, count)};
  case TableCellKind::Integer: {
    if (!measure.has_fraction) {
      return {padding_difference(width, count), 0};
    }
    // The integer digits end where the other cells' points stand.
    const std::size_t integer = cell.integer_width.value_or(count);
    return {padding_difference(measure.integer_width, integer),
            padding_difference(width, measure.integer_width)};
  }
  case TableCellKind::Fraction: {
    // Points (or `L` suffixes) one under the other.
    const std::size_t integer = cell.integer_width.value_or(0);
    const std::size_t fraction = cell.fraction_width.value_or(0);
    return {padding_difference(measure.integer_width, integer),
            padding_difference(width, measure.integer_width + 1 + fraction)};
  }
  }
  return {};
}

} // namespace

std::optional<UnaryParts> unary_parts(CstNode node) {
  if (!node || node.kind() != CstKind::UNARY_EXPR) {
    return std::nullopt;
  }
  CstElement first;
  CstElement second;
  for (CstElement child = node.first_child(); child; child = child.next_sibling()) {
    if (is_layout_trivia(child)) {
      continue;
    }
    if (!first) {
      first = child;
    } else if (!second) {
      second = child;
    } else {
      return std::nullopt;
    }
  }
  if (!second || !first.is_token()) {
    return std::nullopt;
  }
  return UnaryParts{first.as_token(), second};
}

std::size_t count_leading_formula_args(std::span<const CstNode> args) {
  std::size_t count = 0;
  for (const CstNode arg : args) {
    const CstElement value = single_significant_child(arg);
    if (!value || unary_operator_kind(value) != CstKind::TILDE) {
      break;
    }
    ++count;
  }
  return count;
}

bool has_splice_arg(std::span<const CstNode> args) {
  return std::ranges::any_of(args, [](CstNode arg) {
    const CstElement value = single_significant_child(arg);
    if (!value) {
      return false;
    }
    if (is_token_of(value, CstKind::IDENT) && value.text() == "...") {
      return true;
    }
    if (!value.is_node()) {
      return false;
    }
    const std::optional<UnaryParts> outer = unary_parts(value.as_node());
    return outer && outer->op.kind() == CstKind::BANG &&
           unary_operator_kind(outer->operand) == CstKind::BANG;
  });
}

std::vector<ColumnMeasure> measure_table_columns(std::span<const TableCell> cells,
                                                 std::size_t n_columns) {
  check_invariant(n_columns > 0, "a table has at least one column");
  std::vector<ColumnMeasure> measures(n_columns);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const TableCell &cell = cells[i];
    ColumnMeasure &measure = measures[i % n_columns];
    measure.text_width = std::max(measure.text_width, utf8::count_scalars(cell.text));
    if (cell.kind == TableCellKind::Integer || cell.kind == TableCellKind::Fraction) {
      measure.integer_width = std::max(measure.integer_width, cell.integer_width.value_or(0));
    }
    if (cell.kind == TableCellKind::Fraction) {
      measure.has_fraction = true;
      measure.fraction_width = std::max(measure.fraction_width, cell.fraction_width.value_or(0));
    }
  }
  return measures;
}

Ir format_table_call(IrArena &arena, std::span<const TableCell> cells,
                     std::span<const ColumnMeasure> measures, std::size_t n_columns,
                     bool trailing_comma) {
  check_invariant(n_columns > 0, "a table has at least one column");
  check_invariant(measures.size() == n_columns, "a table has one measure per column");
  std::vector<Ir> lines;
  lines.reserve(2 * (cells.size() / n_columns + 1));
  std::vector<Ir> row;
  row.reserve(5 * n_columns);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const TableCell &cell = cells[i];
    const std::size_t column = i % n_columns;
    const bool last_of_table = i + 1 == cells.size();
    // A shorter last row ends at the table's last cell.
    const bool last_of_row = column + 1 == n_columns || last_of_table;
    const CellPadding padding = cell_padding(cell, measures[column]);
    row.push_back(padding_ir(arena, padding.before));
    row.push_back(arena.text(cell.text));
    if (!last_of_table || trailing_comma) {
      row.push_back(padding_ir(arena, padding.after));
      row.push_back(arena.text(" ,"));
    }
    if (!last_of_row) {
      row.push_back(arena.text(" "));
    } else {
      const Ir row_ir = ir::concat(arena, row);
      if (row_ir.kind() != IrKind::Empty) {
        lines.push_back(arena.hard_line());
        lines.push_back(row_ir);
      }
      row.clear();
    }
  }
  return ir::concat4(arena, arena.text("("), arena.indent(ir::concat(arena, lines)),
                     arena.hard_line(), arena.text(")"));
}

std::optional<Ir> format_tribble_table(Elements callee, CstNode arg_list,
                                       std::uint64_t indent_level, const FormatContext &ctx) {
  if (!is_tribble_callee(callee) || !arg_list || arg_list.kind() != CstKind::ARG_LIST) {
    return std::nullopt;
  }
  const ArgPositions positions = collect_positions(arg_list);
  if (positions.crowded || positions.args.empty()) {
    return std::nullopt;
  }
  for (const CstNode arg : positions.args) {
    // A comment among the cells would have to go inside a row, where it
    // would swallow the commas after it; such calls keep their comments in
    // the ordinary layout.
    if (!arg || has_direct_assign_eq(arg) || subtree_has_comment(arg)) {
      return std::nullopt;
    }
  }
  const std::span<const CstNode> args = positions.args;
  if (has_splice_arg(args)) {
    return std::nullopt;
  }
  const std::size_t n_columns = count_leading_formula_args(args);
  if (n_columns == 0 || (args.size() - n_columns) % n_columns != 0) {
    return std::nullopt;
  }

  std::vector<TableCell> cells;
  cells.reserve(args.size());
  for (const CstNode arg : args) {
    const CstElement value = single_significant_child(arg);
    if (!value) {
      return std::nullopt;
    }
    const ElementVec children = children_with_tokens_vec(arg);
    FormatResult<Ir> layout = format_single_slot(children, kCellLabel, indent_level, ctx);
    if (!layout || ir_has_forced_break(*layout)) {
      return std::nullopt;
    }
    std::string printed = printer::print(*layout, printer::kUnlimitedWidth,
                                         ctx.options.indent_width, 0, 0, printer::PrintMode::Break);
    if (printed.find('\n') != std::string::npos) {
      return std::nullopt;
    }
    if (is_numeric_cell(value)) {
      cells.push_back(numeric_cell(std::move(printed)));
    } else {
      TableCell cell;
      cell.kind = TableCellKind::Other;
      cell.text = std::move(printed);
      cells.push_back(std::move(cell));
    }
  }
  const std::vector<ColumnMeasure> measures = measure_table_columns(cells, n_columns);
  return format_table_call(ctx.arena, cells, measures, n_columns, positions.trailing_comma);
}

} // namespace orvex::formatter::rules::table
