// What formatting must keep, over every golden input and a generated corpus
// of package-style R code: the output parses without diagnostics, holds the
// input's syntax tokens and comments in order, and formats to itself.
#include "bench/corpus.cpp" // the corpus generator, compiled into this test

#include "tests/formatter/rules_test_support.hpp"

namespace orvex::formatter::rules_test {
namespace {

struct PropertyCase {
  std::string name;
  std::string text;
  std::uint64_t width = 80;
};

std::vector<PropertyCase> property_cases() {
  std::vector<PropertyCase> cases;
  for (const std::string &name : golden_case_names()) {
    std::string text = read_file(golden_dir() / (name + ".R"));
    const std::uint64_t width = golden_width(text);
    cases.push_back({name, std::move(text), width});
    // Every golden input at a narrow width too: broken layouts must keep
    // the code as much as flat ones.
    cases.push_back({name + "_narrow", cases.back().text, 20});
  }
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    cases.push_back({"corpus_" + std::to_string(seed), bench::generate_corpus(6'000, seed), 80});
  }
  return cases;
}

void PrintTo(const PropertyCase &input, std::ostream *out) { *out << input.name; }

class RulesProperty : public ::testing::TestWithParam<PropertyCase> {};

TEST_P(RulesProperty, KeepsCodeAndCommentsAndIsIdempotent) {
  const PropertyCase &input = GetParam();
  const KeptText before = kept_text(input.text);
  ASSERT_EQ(before.n_parse_errors, 0U) << "the input itself must parse";
  const FormatResult<std::string> formatted =
      format_source(input.text, options_with_width(input.width), {});
  ASSERT_TRUE(formatted) << format_error_display(formatted.error());
  const KeptText after = kept_text(*formatted);
  EXPECT_EQ(after.n_parse_errors, 0U) << *formatted;
  EXPECT_EQ(after.tokens, before.tokens) << *formatted;
  EXPECT_EQ(after.comments, before.comments) << *formatted;
  const FormatResult<std::string> again =
      format_source(*formatted, options_with_width(input.width), {});
  ASSERT_TRUE(again) << format_error_display(again.error());
  EXPECT_EQ(*again, *formatted);
}

INSTANTIATE_TEST_SUITE_P(Inputs, RulesProperty, ::testing::ValuesIn(property_cases()),
                         [](const ::testing::TestParamInfo<PropertyCase> &case_info) {
                           return case_info.param.name;
                         });

} // namespace
} // namespace orvex::formatter::rules_test
