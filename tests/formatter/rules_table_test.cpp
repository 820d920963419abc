// The table layout of `tribble` calls: which calls are tables, how their
// cells align in columns, and that everything else is left to the ordinary
// call layout.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "orvex-base/error.hpp"
#include "orvex-formatter/formatter/printer.hpp"
#include "orvex-formatter/formatter/rules/helpers.hpp"
#include "orvex-formatter/formatter/rules/table.hpp"
#include "orvex-parser/parser/core.hpp"
#include "tests/formatter/rules_test_support.hpp"

namespace orvex::formatter::rules_test {
namespace {

using cst::CstKind;
using rules::table::ColumnMeasure;
using rules::table::TableCell;
using rules::table::TableCellKind;

/// The first (outermost) call of a parsed text.
CstNode first_call(CstNode root) {
  for (const cst::WalkEvent event : root.preorder()) {
    if (event.kind == cst::WalkEvent::Kind::Enter &&
        rules::kind_of(event.element) == CstKind::CALL_EXPR) {
      return event.element.as_node();
    }
  }
  return {};
}

/// The first `ARG` node of each argument of a call, for the argument tests.
std::vector<CstNode> arg_nodes(CstNode arg_list) {
  std::vector<CstNode> args;
  for (CstElement child = arg_list.first_child(); child; child = child.next_sibling()) {
    if (rules::is_node_of(child, CstKind::ARG)) {
      args.push_back(child.as_node());
    }
  }
  return args;
}

struct CallParts {
  cst::ParseResult parsed;
  ElementVec callee;
  CstNode arg_list;
};

/// Parses `source` and splits its first call into the callee's elements
/// (those before `(`) and the `ARG_LIST` node.
CallParts call_parts(std::string_view source) {
  CallParts parts{parser::core::parse(source, {}), {}, {}};
  const CstNode call = first_call(parts.parsed.root());
  if (!call) {
    ADD_FAILURE() << "no call in " << source;
    return parts;
  }
  bool before_paren = true;
  for (CstElement child = call.first_child(); child; child = child.next_sibling()) {
    if (rules::is_token_of(child, CstKind::LPAREN)) {
      before_paren = false;
    } else if (before_paren) {
      parts.callee.push_back(child);
    } else if (rules::is_node_of(child, CstKind::ARG_LIST)) {
      parts.arg_list = child.as_node();
    }
  }
  return parts;
}

/// The call printed as a whole file prints it: the callee's text, then the
/// table; none when the call is no table.
std::optional<std::string> table_text(std::string_view source, std::uint64_t width = 80,
                                      std::uint64_t indent_width = 2) {
  const CallParts parts = call_parts(source);
  EXPECT_TRUE(parts.parsed.ok()) << source;
  IrArena arena;
  FormatOptions options;
  options.line_width = width;
  options.indent_width = indent_width;
  const FormatContext ctx{options, std::nullopt, arena};
  const std::optional<Ir> table =
      rules::table::format_tribble_table(parts.callee, parts.arg_list, 0, ctx);
  if (!table) {
    return std::nullopt;
  }
  const Ir whole = ir::concat2(arena, arena.text(elements_text(parts.callee)), *table);
  return printer::print(whole, width, indent_width, 0, 0, printer::PrintMode::Break);
}

std::vector<std::string> text_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    lines.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos) {
      return lines;
    }
    start = end + 1;
  }
}

struct TableLayoutCase {
  const char *name;
  const char *input;
  std::uint64_t width;
  const char *expected; // the printed table
};

// Legend: `input` is one call, printed at `width` with indent width 2.
const TableLayoutCase kLayoutCases[] = {
    {"StringAndFractionColumns", R"(tribble(~x, ~y, 1, "a", 2.5, "bcd"))", 80,
     "tribble(\n"
     "  ~x  , ~y    ,\n"
     "  1   , \"a\"   ,\n"
     "  2.5 , \"bcd\"\n"
     ")"},
    {"TrailingCommaEndsLastLine", R"(tribble(~x, ~y, 1, "a", 2.5, "bcd",))", 80,
     "tribble(\n"
     "  ~x  , ~y    ,\n"
     "  1   , \"a\"   ,\n"
     "  2.5 , \"bcd\" ,\n"
     ")"},
    {"IntegersRightAligned", "tribble(~n, 1, 22, 333)", 80,
     "tribble(\n"
     "  ~n  ,\n"
     "    1 ,\n"
     "   22 ,\n"
     "  333\n"
     ")"},
    {"PointsAndIntegerEndsLineUp", "tribble(~v, 1.5, 10, 2.25)", 80,
     "tribble(\n"
     "  ~v    ,\n"
     "   1.5  ,\n"
     "  10    ,\n"
     "   2.25\n"
     ")"},
    {"IntegerSuffixStandsUnderPoint", "tribble(~v, 1.5, 10L)", 80,
     "tribble(\n"
     "  ~v   ,\n"
     "   1.5 ,\n"
     "  10L\n"
     ")"},
    {"NegativeNumberMeasuredWithSign", "tribble(~a, -3, 10)", 80,
     "tribble(\n"
     "  ~a ,\n"
     "  -3 ,\n"
     "  10\n"
     ")"},
    // W = integer width 2 + point + fraction width 2, wider than any text.
    {"StringPaddedToNumberWidth", R"(tribble(~a, 10, 1.25, "x",))", 80,
     "tribble(\n"
     "  ~a    ,\n"
     "  10    ,\n"
     "   1.25 ,\n"
     "  \"x\"   ,\n"
     ")"},
    {"FormulaRowOnly", "tribble(~x, ~y)", 80,
     "tribble(\n"
     "  ~x , ~y\n"
     ")"},
    {"TrailingCommaDropsEmptyPosition", "tribble(~x, 1, 2,)", 80,
     "tribble(\n"
     "  ~x ,\n"
     "   1 ,\n"
     "   2 ,\n"
     ")"},
    {"SpacingOfCellsNormalised", "tribble(  ~x,~y,\n\n  c( 1,2 ),  x+1 )", 80,
     "tribble(\n"
     "  ~x      , ~y    ,\n"
     "  c(1, 2) , x + 1\n"
     ")"},
    {"WiderThanLineStaysOneRowALine", R"(tribble(~name, ~value, "alpha", 1, "beta", 22))", 10,
     "tribble(\n"
     "  ~name   , ~value ,\n"
     "  \"alpha\" ,      1 ,\n"
     "  \"beta\"  ,     22\n"
     ")"},
    {"NamespacedCallee", "tibble::tribble(~x, 1)", 80,
     "tibble::tribble(\n"
     "  ~x ,\n"
     "   1\n"
     ")"},
    {"InternalCallee", "pkg:::tribble(~x, 1)", 80,
     "pkg:::tribble(\n"
     "  ~x ,\n"
     "   1\n"
     ")"},
    {"SingleBangIsNoSplice", "tribble(~x, !a)", 80,
     "tribble(\n"
     "  ~x ,\n"
     "  !a\n"
     ")"},
    // Widths count scalar values: "é" is three characters with its quotes,
    // and each of the two wide characters counts one.
    {"MultiByteCellsPaddedByCharacters", R"(tribble(~s, ~t, "é", 1, "日本", 22))", 80,
     "tribble(\n"
     "  ~s   , ~t ,\n"
     "  \"é\"  ,  1 ,\n"
     "  \"日本\" , 22\n"
     ")"},
};

class TableLayout : public ::testing::TestWithParam<TableLayoutCase> {};

TEST_P(TableLayout, PrintsAlignedGrid) {
  const TableLayoutCase &c = GetParam();
  const std::optional<std::string> printed = table_text(c.input, c.width);
  ASSERT_TRUE(printed.has_value()) << c.input << " was not laid out as a table";
  EXPECT_EQ(*printed, c.expected) << c.input;
}

INSTANTIATE_TEST_SUITE_P(Cases, TableLayout, ::testing::ValuesIn(kLayoutCases),
                         [](const ::testing::TestParamInfo<TableLayoutCase> &case_info) {
                           return std::string(case_info.param.name);
                         });

struct NotTableCase {
  const char *name;
  const char *input;
};

// Legend: each call parses cleanly and must get the ordinary call layout.
const NotTableCase kNotTableCases[] = {
    {"CellsDoNotFillRows", "tribble(~x, ~y, 1, 2, 3)"},
    {"EmptyPositionInMiddle", "tribble(~x, , 1)"},
    {"NoArguments", "tribble()"},
    {"OnlyCommas", "tribble(,)"},
    {"NamedOnly", "tribble(x = 1)"},
    {"NamedCell", "tribble(~x, y = 2)"},
    {"DotsSplice", "tribble(~x, ...)"},
    {"TripleBangSplice", "tribble(~x, !!!rows)"},
    {"DoubleBangSplice", "tribble(~x, !!row)"},
    {"StringCallee", R"("tribble"(~x, 1))"},
    {"DollarCallee", "x$tribble(~x, 1)"},
    {"OtherName", "tribble2(~x, 1)"},
    {"OtherFunction", "tibble(~x, 1)"},
    {"FormulaNotFirst", "tribble(1, ~x)"},
    {"TwoSidedFormulaIsNoHeading", "tribble(a ~ b, 1)"},
    {"CellWithHardLineBreak", "tribble(~f, function(x) {\n  a\n  b\n})"},
    {"CommentAfterCell", "tribble(~x, 1, # note\n  2)"},
    {"CommentOnOwnLine", "tribble(~x,\n  # note\n  1)"},
    {"CommentBeforeClosingParen", "tribble(~x, 1 # note\n)"},
    // A comment alone in a position would swallow the comma after it.
    {"CommentAloneBeforeComma", "tribble(~x, 1, # note\n, 2)"},
    {"CommentAloneAtEnd", "tribble(~x, 1, # note\n)"},
    {"MultiLineString", "tribble(~s, \"a\nb\")"},
};

class NotTable : public ::testing::TestWithParam<NotTableCase> {};

TEST_P(NotTable, GivesNoTable) {
  const NotTableCase &c = GetParam();
  const std::optional<std::string> printed = table_text(c.input);
  EXPECT_FALSE(printed.has_value()) << c.input << " became\n" << printed.value_or("");
}

INSTANTIATE_TEST_SUITE_P(Cases, NotTable, ::testing::ValuesIn(kNotTableCases),
                         [](const ::testing::TestParamInfo<NotTableCase> &case_info) {
                           return std::string(case_info.param.name);
                         });

// The alignment a cell gets shows its class: next to `10.5` a `Fraction`
// puts its point (or `L`) under the point, an `Integer` ends where the
// points stand, and anything else is left-aligned.
struct ClassCase {
  const char *cell;
  const char *expected_line; // the cell's row, in a column headed `~v` over `10.5`
};

const ClassCase kClassCases[] = {
    {"1.50", " 1.50 ,"},      // Fraction: integer 1, fraction 2
    {"-3", "-3   ,"},         // Integer: integer 2 with its sign
    {"10L", "10L  ,"},        // Fraction: integer 2, fraction 0
    {"1e5", "1e5   ,"},       // Integer: integer 3 widens the column
    {"1.5L", " 1.5L ,"},      // Fraction: the `L` counts in the fraction
    {"+2", "+2   ,"},         // Integer
    {"3i", "3i   ,"},         // complex: Other
    {"\"1.5\"", "\"1.5\" ,"}, // string: Other
    {"-x", "-x   ,"},         // a signed name: Other
};

TEST(TableDetection, TwoArgumentsWithoutCommaAreNoTable) {
  // `1 2` misses a comma (a parse error); as one position the table would
  // keep only one of the two values.
  const CallParts parts = call_parts("tribble(~x, 1 2)");
  ASSERT_FALSE(parts.parsed.ok());
  IrArena arena;
  const FormatContext ctx{FormatOptions{}, std::nullopt, arena};
  EXPECT_FALSE(rules::table::format_tribble_table(parts.callee, parts.arg_list, 0, ctx));
}

TEST(TableDetection, DeeplyNestedCellOnSmallStack) {
  // Cells are laid out by the ordinary rules; the nesting the parser allows
  // must fit the stack of a worker thread.
  constexpr int kDepth = 500;
  const std::string cell = std::string(kDepth, '(') + "1" + std::string(kDepth, ')');
  std::optional<std::string> printed;
  run_with_small_stack([&] { printed = table_text("tribble(~x, " + cell + ")"); });
  EXPECT_EQ(printed,
            "tribble(\n  ~x" + std::string(cell.size() - 2, ' ') + " ,\n  " + cell + "\n)");
}

TEST(TableCellClass, AlignsByKindOfLiteral) {
  for (const ClassCase &c : kClassCases) {
    const std::string input = std::string("tribble(~v, 10.5, ") + c.cell + ",)";
    const std::optional<std::string> printed = table_text(input);
    ASSERT_TRUE(printed.has_value()) << input;
    // Lines: "tribble(", the heading, `10.5`, the cell, ")".
    const std::vector<std::string> lines = text_lines(*printed);
    ASSERT_EQ(lines.size(), 5U) << *printed;
    EXPECT_EQ(lines[3], std::string("  ") + c.expected_line) << *printed;
  }
}

TEST(TableCellClass, ExponentWidensIntegerPartOfColumn) {
  // `1e5` has no point: an integer of width 3, so `10.5` moves right by one.
  EXPECT_EQ(table_text("tribble(~v, 10.5, 1e5)"), "tribble(\n"
                                                  "  ~v    ,\n"
                                                  "   10.5 ,\n"
                                                  "  1e5\n"
                                                  ")");
}

struct ArgCountCase {
  const char *input;
  std::size_t n_formulas;
  bool splices;
};

const ArgCountCase kArgCountCases[] = {
    {"f(~a, ~b, 1, ~c)", 2, false},
    {"f(~a + b, 1)", 1, false},
    {"f(a ~ b, ~c)", 0, false},
    {"f(-a, ~c)", 0, false},
    {"f(x = ~a)", 0, false},
    {"f()", 0, false},
    {"f(~a, ...)", 1, true},
    {"f(~a, g(...))", 1, false},
    {"f(!x)", 0, false},
    {"f(!!x)", 0, true},
    {"f(!(!x))", 0, false},
    {"f(1, !!!xs)", 0, true},
};

TEST(TableArguments, CountsFormulasAndFindsSplices) {
  for (const ArgCountCase &c : kArgCountCases) {
    const CallParts parts = call_parts(c.input);
    const std::vector<CstNode> args = arg_nodes(parts.arg_list);
    EXPECT_EQ(rules::table::count_leading_formula_args(args), c.n_formulas) << c.input;
    EXPECT_EQ(rules::table::has_splice_arg(args), c.splices) << c.input;
  }
}

TEST(TableArguments, UnaryPartsGiveOperatorAndOperand) {
  const CallParts parts = call_parts("f(- 1.5, a - b, !!x)");
  const std::vector<CstNode> args = arg_nodes(parts.arg_list);
  ASSERT_EQ(args.size(), 3U);
  const auto value_of = [](CstNode arg) {
    return rules::significant_children_vec(arg).front().as_node();
  };
  const std::optional<rules::table::UnaryParts> minus =
      rules::table::unary_parts(value_of(args[0]));
  ASSERT_TRUE(minus.has_value());
  EXPECT_EQ(minus->op.kind(), CstKind::MINUS);
  EXPECT_TRUE(rules::is_token_of(minus->operand, CstKind::FLOAT));
  EXPECT_FALSE(rules::table::unary_parts(value_of(args[1])).has_value());
  const std::optional<rules::table::UnaryParts> bang = rules::table::unary_parts(value_of(args[2]));
  ASSERT_TRUE(bang.has_value());
  EXPECT_EQ(bang->op.kind(), CstKind::BANG);
  EXPECT_TRUE(rules::is_node_of(bang->operand, CstKind::UNARY_EXPR));
}

TEST(TableMeasure, MeasuresEachColumnSeparately) {
  const std::vector<TableCell> cells = {
      {TableCellKind::Other, std::nullopt, std::nullopt, "~a"},
      {TableCellKind::Other, std::nullopt, std::nullopt, "~b"},
      {TableCellKind::Fraction, 2, 1, "1.25"},
      {TableCellKind::Other, std::nullopt, std::nullopt, "\"é\""},
      {TableCellKind::Integer, std::nullopt, 3, "100"},
      {TableCellKind::Fraction, 0, 2, "10L"},
  };
  const std::vector<ColumnMeasure> measures = rules::table::measure_table_columns(cells, 2);
  ASSERT_EQ(measures.size(), 2U);
  EXPECT_EQ(measures[0], (ColumnMeasure{4, 3, 2, true}));
  EXPECT_EQ(measures[1], (ColumnMeasure{3, 2, 0, true}));
}

TEST(TableMeasure, ZeroColumnsIsBrokenInvariant) {
  const std::vector<TableCell> cells = {{TableCellKind::Integer, std::nullopt, 1, "1"}};
  EXPECT_THROW((void)rules::table::measure_table_columns(cells, 0), InvariantError);
  IrArena arena;
  EXPECT_THROW((void)rules::table::format_table_call(arena, cells, {}, 0, false), InvariantError);
}

TEST(TableLayoutCall, ShortLastRowLeavesNoTrailingSpace) {
  const std::vector<TableCell> cells = {
      {TableCellKind::Other, std::nullopt, std::nullopt, "~a"},
      {TableCellKind::Other, std::nullopt, std::nullopt, "~b"},
      {TableCellKind::Integer, std::nullopt, 1, "1"},
  };
  const std::vector<ColumnMeasure> measures = rules::table::measure_table_columns(cells, 2);
  IrArena arena;
  const Ir table = rules::table::format_table_call(arena, cells, measures, 2, false);
  EXPECT_EQ(printer::print(table, 80, 2, 0, 0, printer::PrintMode::Break),
            "(\n  ~a , ~b ,\n   1\n)");
}

struct SourceCase {
  const char *name;
  const char *input;
  std::uint64_t width;
  const char *expected;
};

// Legend: a whole file formatted at `width`; the output must format to
// itself.
const SourceCase kSourceCases[] = {
    {"AssignedTable", "df <- tribble(~x, ~y, 1, \"a\", 2.5, \"bcd\")\n", 80,
     "df <- tribble(\n"
     "  ~x  , ~y    ,\n"
     "  1   , \"a\"   ,\n"
     "  2.5 , \"bcd\"\n"
     ")\n"},
    {"TableInFunctionBody", "f <- function() {\n  tibble::tribble(~x,1,)\n}\n", 80,
     "f <- function() {\n"
     "  tibble::tribble(\n"
     "    ~x ,\n"
     "     1 ,\n"
     "  )\n"
     "}\n"},
    {"NarrowLineKeepsRows", "tribble(~name, ~value, \"alpha\", 1, \"beta\", 22)\n", 20,
     "tribble(\n"
     "  ~name   , ~value ,\n"
     "  \"alpha\" ,      1 ,\n"
     "  \"beta\"  ,     22\n"
     ")\n"},
    {"RaggedCellsStayOrdinaryCall", "tribble(~x, ~y, 1, 2, 3)\n", 80, "tribble(~x, ~y, 1, 2, 3)\n"},
    {"CommentKeepsOrdinaryLayout", "x <- tribble(~x, 1, # note\n  2)\n", 80,
     "x <- tribble(\n"
     "  ~x,\n"
     "  1, # note\n"
     "  2\n"
     ")\n"},
};

class TableSource : public ::testing::TestWithParam<SourceCase> {};

TEST_P(TableSource, FormatsFileAndIsStable) {
  const SourceCase &c = GetParam();
  EXPECT_EQ(format_or_message(c.input, c.width), c.expected);
  EXPECT_EQ(format_or_message(c.expected, c.width), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TableSource, ::testing::ValuesIn(kSourceCases),
                         [](const ::testing::TestParamInfo<SourceCase> &case_info) {
                           return std::string(case_info.param.name);
                         });

TEST(TableLayoutCall, IndentWidthOfContextUsed) {
  EXPECT_EQ(table_text("tribble(~x, 1)", 80, 4), "tribble(\n    ~x ,\n     1\n)");
}

} // namespace
} // namespace orvex::formatter::rules_test
