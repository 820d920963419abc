// A file of 100,000 chained or nested constructs either formats to output
// that verifies or fails with a clean formatter error; nothing crashes,
// also on a 2 MiB thread stack. The parser caps nesting at 512 levels, so
// the nested inputs end as parse diagnostics; flat chains (left-associative
// operators, `else if` ladders) have no limit and must format, verify and
// be stable.
#include <string>
#include <variant>

#include "orvex-formatter/formatter/verify.hpp"
#include "tests/formatter/engine_test_support.hpp"

namespace orvex::formatter::engine_test {
namespace {

std::string repeat(std::string_view text, std::size_t n) {
  std::string out;
  out.reserve(text.size() * n);
  for (std::size_t i = 0; i < n; ++i) {
    out += text;
  }
  return out;
}

constexpr std::size_t kTerms = 100'000;

struct DeepCase {
  const char *name;
  std::string text;
  bool flat = false; // a flat chain, which must format
};

std::vector<DeepCase> deep_cases() {
  return {
      {"sum_chain", "x <- a" + repeat(" + a", kTerms - 1) + "\n", true},
      {"mixed_chain", "x <- a" + repeat(" + a * b - c", kTerms - 1) + "\n", true},
      {"pipe_chain", "a" + repeat(" |> f()", kTerms - 1) + "\n", true},
      {"magrittr_chain", "a" + repeat(" %>% f()", kTerms - 1) + "\n", true},
      {"dollar_chain", "a" + repeat(" $ b", kTerms - 1) + "\n", true},
      {"else_if_ladder", "y <- " + repeat("if (a) b else ", kTerms) + "x\n", true},
      {"braced_else_if_ladder",
       "f <- function() {\n  if (a) {\n    b\n  }" + repeat(" else if (a) {\n    b\n  }", kTerms) +
           "\n}\n",
       true},
      {"nested_calls", repeat("f(", kTerms) + "x" + repeat(")", kTerms) + "\n"},
      {"nested_ifs", repeat("if (a) ", kTerms) + "x\n"},
      {"nested_if_else", repeat("if (a) if (b) c else ", kTerms) + "x\n"},
      {"nested_functions", repeat("function(x) ", kTerms) + "x\n"},
      {"nested_subsets", repeat("x[", kTerms) + "1" + repeat("]", kTerms) + "\n"},
      {"nested_double_subsets", repeat("x[[", kTerms) + "1" + repeat("]]", kTerms) + "\n"},
      {"nested_braces", repeat("{\n", kTerms) + "x\n" + repeat("}\n", kTerms)},
      {"unclosed_calls", repeat("f(", kTerms) + "x\n"},
  };
}

class DeepInput : public ::testing::TestWithParam<DeepCase> {};

TEST_P(DeepInput, FormatsAndVerifiesOrFailsCleanly) {
  const DeepCase &c = GetParam();
  bool finished = false;
  run_with_small_stack([&] {
    const std::expected<std::string, VerifyError> result = format_and_verify(c.text, {}, {});
    if (c.flat) {
      ASSERT_TRUE(result.has_value()) << c.name << ": " << verify_error_display(result.error());
      const std::expected<std::string, VerifyError> again = format_and_verify(*result, {}, {});
      ASSERT_TRUE(again.has_value()) << c.name << ": " << verify_error_display(again.error());
      EXPECT_TRUE(*again == *result) << c.name << ": formatting is not stable";
    } else if (!result) {
      // Only a clean refusal of the input is acceptable; output that fails
      // its own checks is a formatter fault.
      const auto *refused = std::get_if<VerifyError::Format>(&result.error().value);
      EXPECT_NE(refused, nullptr) << c.name << ": " << verify_error_display(result.error());
      if (refused != nullptr) {
        EXPECT_FALSE(format_error_display(refused->error).empty());
      }
    }
    finished = true;
  });
  EXPECT_TRUE(finished);
}

INSTANTIATE_TEST_SUITE_P(HundredThousand, DeepInput, ::testing::ValuesIn(deep_cases()),
                         [](const ::testing::TestParamInfo<DeepCase> &case_info) {
                           return std::string(case_info.param.name);
                         });

// Inputs within the parser's limit whose formatted output adds a brace
// level per `if`, `for` or closure: 300 levels become 600, past the limit of
// 512. Formatting itself succeeds, but verification must refuse the output,
// since it no longer parses; this is the check that keeps `orvex format`
// from writing such a file.
TEST(DeepInput, OutputNestedPastTheParserLimitFailsVerification) {
  constexpr std::size_t n = 300;
  const std::string cases[] = {
      repeat("if (a) ", n) + "x\n",
      "z <- " + repeat("if (a) ", n) + "x\n",
      repeat("for (i in x) ", n) + "y\n",
  };
  for (const std::string &text : cases) {
    run_with_small_stack([&] {
      ASSERT_TRUE(format_source(text, {}, {}).has_value());
      const std::expected<std::string, VerifyError> verified = format_and_verify(text, {}, {});
      ASSERT_FALSE(verified.has_value());
      EXPECT_TRUE(std::holds_alternative<VerifyError::Reformat>(verified.error().value))
          << verify_error_display(verified.error());
    });
  }
}

} // namespace
} // namespace orvex::formatter::engine_test
