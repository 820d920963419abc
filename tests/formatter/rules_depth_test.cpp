// Deep and long inputs: a chain of 100,000 terms formats or fails with a
// clean error, every construct nested to the parser's limit formats on a
// 2 MiB thread stack, and nested closures and calls cost layout linear in
// their depth (a body laid out twice per level would double it per level).
#include <string>

#include "orvex-base/error.hpp"
#include "orvex-formatter/formatter/rules/expressions.hpp"
#include "orvex-parser/parser/core.hpp"
#include "tests/formatter/rules_test_support.hpp"

namespace orvex::formatter::rules_test {
namespace {

std::string repeat(std::string_view text, std::size_t n) {
  std::string out;
  out.reserve(text.size() * n);
  for (std::size_t i = 0; i < n; ++i) {
    out += text;
  }
  return out;
}

TEST(RulesDepth, HundredThousandTermChainsFormatOrFailCleanly) {
  const std::string sum = "x <- a" + repeat(" + a", 99'999) + "\n";
  const std::string pipe = "a" + repeat(" |> f()", 99'999) + "\n";
  const std::string access = "a" + repeat("$b", 99'999) + "\n";
  for (const std::string *text : {&sum, &pipe, &access}) {
    bool finished = false;
    run_with_small_stack([&] {
      const FormatResult<std::string> result = format_source(*text, {}, {});
      if (!result) {
        // The parser caps nesting, left-nested chains included.
        EXPECT_TRUE(std::holds_alternative<FormatError::ParseDiagnostics>(result.error().value));
      }
      finished = true;
    });
    EXPECT_TRUE(finished);
  }
}

struct NestedCase {
  const char *name;
  std::string text;
};

// Each construct nested 480 levels deep, within the parser's limit of 512.
std::vector<NestedCase> nested_cases() {
  constexpr std::size_t n = 480;
  return {
      {"calls", repeat("f(", n) + "x" + repeat(")", n)},
      {"calls_with_two_arguments", repeat("f(a, ", n) + "x" + repeat(")", n)},
      {"named_arguments", repeat("f(a = ", n) + "x" + repeat(")", n)},
      {"calls_with_comments", repeat("f(# c\n", n) + "x" + repeat(")", n)},
      {"parentheses", repeat("(", n) + "x" + repeat(")", n)},
      {"closures", repeat("function(x) ", n) + "x"},
      {"subsets", repeat("x[", n) + "1" + repeat("]", n)},
      {"named_subsets", repeat("x[i = ", n) + "1" + repeat("]", n)},
      {"powers", repeat("x^", n) + "x"},
      {"assignments", repeat("x <- ", n) + "x"},
      {"unary_operators", repeat("-", n) + "x"},
      {"sums_in_parentheses", repeat("(a + ", n / 2) + "x" + repeat(")", n / 2)},
      {"pipes_in_arguments", repeat("f(a |> ", n / 2) + "x" + repeat(")", n / 2)},
  };
}

class RulesNested : public ::testing::TestWithParam<NestedCase> {};

TEST_P(RulesNested, FormatsOnSmallStack) {
  const std::string text = GetParam().text + "\n";
  ASSERT_TRUE(parser::core::parse(text, {}).ok());
  std::string message;
  bool finished = false;
  run_with_small_stack([&] {
    const FormatResult<std::string> result = format_source(text, {}, {});
    message = result ? "" : format_error_display(result.error());
    finished = true;
  });
  EXPECT_TRUE(finished);
  EXPECT_EQ(message, "");
}

INSTANTIATE_TEST_SUITE_P(Constructs, RulesNested, ::testing::ValuesIn(nested_cases()),
                         [](const ::testing::TestParamInfo<NestedCase> &case_info) {
                           return std::string(case_info.param.name);
                         });

/// The number of layout nodes `format_expr` builds for the first statement
/// of `text`.
std::size_t layout_nodes(const std::string &text) {
  const cst::ParseResult parsed = parser::core::parse(text, {});
  EXPECT_TRUE(parsed.ok()) << text;
  IrArena arena;
  const FormatContext ctx{FormatOptions{}, std::nullopt, arena};
  const std::size_t before = arena.node_count();
  CstNode statement = parsed.root().first_child_node();
  const FormatResult<Ir> ir = rules::expressions::format_expr(statement, 0, ctx);
  EXPECT_TRUE(ir) << format_error_display(ir.error());
  return arena.node_count() - before;
}

struct GrowthCase {
  const char *name;
  std::string (*build)(std::size_t depth);
};

TEST(RulesDepth, NestedBodiesAreLaidOutOnce) {
  const GrowthCase cases[] = {
      {"braced closures",
       [](std::size_t d) { return repeat("function(x) {\n", d) + "x\n" + repeat("}\n", d); }},
      {"expression closures", [](std::size_t d) { return repeat("function(x) ", d) + "x\n"; }},
      {"hugged closures",
       [](std::size_t d) {
         return repeat("lapply(x, function(y) {\n", d) + "y\n" + repeat("})\n", d);
       }},
      {"embraces",
       [](std::size_t d) { return "x <- " + repeat("{{ ", d) + "y" + repeat(" }}", d) + "\n"; }},
      {"parentheses ending in comments",
       [](std::size_t d) { return repeat("(", d) + "x" + repeat(" # c\n)", d) + "\n"; }},
      {"embraces that do not fit on one line",
       [](std::size_t d) {
         return "x <- " + repeat("{{ a + ", d) + "function() {\n  y\n  z\n}" + repeat(" }}", d) +
                "\n";
       }},
  };
  for (const GrowthCase &growth : cases) {
    const std::size_t small = layout_nodes(growth.build(20));
    const std::size_t large = layout_nodes(growth.build(40));
    // Twice the depth, about twice the nodes; doubling per level would give
    // a million times more.
    EXPECT_LT(large, 3 * small) << growth.name;
  }
}

} // namespace
} // namespace orvex::formatter::rules_test
