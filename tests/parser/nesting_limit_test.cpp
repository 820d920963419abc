// The nesting limit: nesting up to 256 levels of every construct parses
// cleanly; deeper input gets one "expression nested too deeply", keeps every
// byte, and gives a tree of bounded depth. Flat chains have no limit. Also the refusal of texts
// that do not fit in 32-bit spans, by the R and the DCF parser.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/mman.h>

#include "orvex-parser/dcf/parser.hpp"
#include "orvex-parser/parser/core.hpp"
#include "orvex-parser/parser/expr.hpp"
#include "tests/parser/parser_test_support.hpp"

namespace orvex::parser {
namespace {

using testing::repeat;

struct NestingCase {
  const char *name;
  std::function<std::string(int)> make; // the construct nested `n` levels deep
};

const NestingCase kNestingCases[] = {
    {"parentheses", [](int n) { return repeat("(", n) + "x" + repeat(")", n); }},
    {"blocks", [](int n) { return repeat("{", n) + "x" + repeat("}", n); }},
    {"calls", [](int n) { return repeat("f(", n) + "x" + repeat(")", n); }},
    {"subsets", [](int n) { return repeat("x[", n) + "1" + repeat("]", n); }},
    {"double_subsets", [](int n) { return repeat("x[[", n) + "1" + repeat("]]", n); }},
    {"unary", [](int n) { return repeat("-", n) + "x"; }},
    {"unary_spaced", [](int n) { return repeat("! ", n) + "x"; }},
    {"right_assignment_chain", [](int n) { return repeat("a <- ", n) + "x"; }},
    {"power_chain", [](int n) { return repeat("a ^ ", n) + "x"; }},
    {"call_chain", [](int n) { return "f" + repeat("()", n); }},
    {"functions", [](int n) { return repeat("function() ", n) + "x"; }},
    {"defaults", [](int n) { return repeat("function(a = ", n) + "x" + repeat(") 1", n); }},
    {"for_loops", [](int n) { return repeat("for (i in x) ", n) + "y"; }},
    {"unclosed_calls", [](int n) { return repeat("f(", n); }},
    {"unclosed_blocks", [](int n) { return repeat("{\n", n); }},
};

class NestingLimit : public ::testing::TestWithParam<NestingCase> {};

TEST_P(NestingLimit, TwoHundredFiftySixLevelsParse) {
  const std::string text = GetParam().make(256);
  const cst::ParseResult result = testing::parse_text(text);
  EXPECT_EQ(testing::check_tree(text, result), "");
  for (const cst::ParseError &error : result.errors) {
    EXPECT_NE(error.message, expr::kTooDeepMessage);
  }
}

TEST_P(NestingLimit, DeeperInputGetsOneErrorAndKeepsItsText) {
  const std::string text = GetParam().make(20'000);
  const cst::ParseResult result = testing::parse_text(text);
  EXPECT_EQ(testing::check_tree(text, result), "");
  ASSERT_EQ(result.errors.size(), 1U);
  EXPECT_EQ(result.errors[0].message, expr::kTooDeepMessage);
}

INSTANTIATE_TEST_SUITE_P(Parser, NestingLimit, ::testing::ValuesIn(kNestingCases),
                         [](const auto &case_info) { return std::string(case_info.param.name); });

// Left-associative chains and `else if` ladders are flat, as R reads them:
// 100,000 links parse without an error, and a chain's operands still count
// their own nesting.
const NestingCase kFlatChains[] = {
    {"left_chain", [](int n) { return "x" + repeat(" + x", n); }},
    {"mixed_precedence_chain", [](int n) { return "x" + repeat(" + x * y - z", n); }},
    {"pipe_chain", [](int n) { return "x" + repeat(" |>\n  f()", n); }},
    {"magrittr_chain", [](int n) { return "x" + repeat(" %>% f(y)", n); }},
    {"dollar_chain", [](int n) { return "x" + repeat("$a", n); }},
    {"else_if_ladder", [](int n) { return repeat("if (a) b else ", n) + "c"; }},
    {"braced_else_if_ladder",
     [](int n) { return "if (a) {\n  b\n}" + repeat(" else if (a) {\n  b\n}", n) + "\n"; }},
};

class FlatChain : public ::testing::TestWithParam<NestingCase> {};

TEST_P(FlatChain, AnyLengthParses) {
  const std::string text = GetParam().make(100'000);
  const cst::ParseResult result = testing::parse_text(text);
  EXPECT_EQ(testing::check_tree(text, result), "");
  EXPECT_TRUE(result.errors.empty()) << result.errors[0].message;
}

INSTANTIATE_TEST_SUITE_P(Parser, FlatChain, ::testing::ValuesIn(kFlatChains),
                         [](const auto &case_info) { return std::string(case_info.param.name); });

TEST(NestingLimit, AChainDoesNotHideTheNestingOfItsOperands) {
  // Right operands and the branches of an `else if` nest as they always do.
  const std::string cases[] = {
      "x" + repeat(" + (x", 20'000) + repeat(")", 20'000),
      "x" + repeat(" + f(x", 20'000) + repeat(")", 20'000),
      repeat("if (a) b else if (a) {", 20'000) + repeat("}", 20'000),
      repeat("if (a) b else if (if (a) ", 20'000) + "b" + repeat(") b", 20'000),
  };
  for (const std::string &text : cases) {
    const cst::ParseResult result = testing::parse_text(text);
    EXPECT_EQ(testing::check_tree(text, result), "") << text.substr(0, 40);
    ASSERT_EQ(result.errors.size(), 1U) << text.substr(0, 40);
    EXPECT_EQ(result.errors[0].message, expr::kTooDeepMessage);
  }
}

TEST(NestingLimit, LongFlatListsAreNotNesting) {
  // Many statements and many arguments are wide, not deep.
  std::string statements = repeat("x <- x + 1\n", 50'000);
  EXPECT_TRUE(testing::parse_text(statements).errors.empty());
  std::string arguments = "c(" + repeat("1, ", 50'000) + "1)";
  EXPECT_TRUE(testing::parse_text(arguments).errors.empty());
}

TEST(SizeLimit, TextsOfFourGibibytesAreRefused) {
  // Four GiB of untouched anonymous memory: the parser must refuse the size
  // before it reads a byte.
  const std::size_t size = std::size_t{1} << 32;
  void *memory = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (memory == MAP_FAILED) {
    GTEST_SKIP() << "cannot map 4 GiB of address space";
  }
  const std::string_view text(static_cast<const char *>(memory), size);
  EXPECT_FALSE(core::fits_in_tree(size));
  EXPECT_FALSE(core::fits_in_tree(core::kMaxTextBytes + 1));
  EXPECT_TRUE(core::fits_in_tree(core::kMaxTextBytes));
  const cst::ParseResult result = core::parse(text, core::ParseOptions{});
  ASSERT_EQ(result.errors.size(), 1U);
  EXPECT_EQ(result.errors[0].message, core::too_large_message(size));
  EXPECT_EQ(result.errors[0].message,
            "input of 4294967296 bytes is too large to parse (at most 4294967294 bytes)");
  EXPECT_EQ(result.root().child_count(), 0U);
  // The DCF parser refuses the same size with the same message, before it
  // copies the text.
  const cst::ParseResult dcf = dcf::parser::parse(text);
  ASSERT_EQ(dcf.errors.size(), 1U);
  EXPECT_EQ(dcf.errors[0].message, core::too_large_message(size));
  EXPECT_EQ(dcf.errors[0].span, (cst::TextSpan{0, 0}));
  EXPECT_EQ(dcf.tree->language(), cst::Language::Dcf);
  EXPECT_EQ(dcf.root().child_count(), 0U);
  munmap(memory, size);
}

} // namespace
} // namespace orvex::parser
